#include "download/Fetch.h"
