#include "download/Fetch.h"
#include "install/Install.h"
#include "Public.h"
