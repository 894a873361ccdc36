// Creating a folder with every missing parent, reporting a failure as the
// Windows error number the launcher's messages are keyed by.
#pragma once

#include <string>

namespace zanth {

// 0 when `path` is a folder afterwards; otherwise the Windows error number of
// the step that failed (80: a file is in the way, 3: a parent is a file,
// 5: access denied, 206: a name too long, ...). An empty path gives 3.
unsigned ensureDirectoryTree(const std::string& path);

}  // namespace zanth
