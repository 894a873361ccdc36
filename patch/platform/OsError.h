// POSIX errno values reported as the equivalent Windows error numbers, so that
// the library's codes and the launcher's error texts are the same everywhere.
#pragma once

#include "codes/Codes.h"

namespace tavo {

// errno values without a Windows equivalent are reported in the customer range.
constexpr unsigned kCustomerCodeBase = 0x20000000;

enum class OsObject { File, Directory };

// `path` (may be null) lets ENOENT tell a missing file (2) from a missing
// parent directory (3); `object` decides EEXIST (80 for files, 183 for directories).
unsigned win32FromErrno(int errnoValue, const char* path = nullptr, OsObject object = OsObject::File);

// resetWin32Error(win32FromErrno(errnoValue, path, object)).
void resetOsError(int errnoValue, const char* path = nullptr, OsObject object = OsObject::File);

}  // namespace tavo
