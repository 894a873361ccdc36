#include "interface/Session.h"
#include "http/Request.h"
