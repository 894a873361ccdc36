// The table that turns libcurl's results into the Windows HTTP service's
// error numbers, which the client reports on every platform.
#pragma once

#include <cstdint>

#include "codes/Codes.h"

namespace tavo {

// libcurl result (CURLcode) -> Windows error number; 0 for success.
uint32_t win32FromCurlCode(int curlCode);

}  // namespace tavo
