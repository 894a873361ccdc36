#include "platform/File.h"
#include "Own.h"
