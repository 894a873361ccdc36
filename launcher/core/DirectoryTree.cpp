#include "core/DirectoryTree.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/OsError.h"

namespace zanth {

namespace {

constexpr mode_t kFolderMode = 0777;  // narrowed by the umask

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir of one level; a folder that already exists (or appeared meanwhile) is fine.
unsigned makeLevel(const std::string& path) {
    if (mkdir(path.c_str(), kFolderMode) == 0) return 0;
    const int error = errno;
    if (error == EEXIST && isDirectory(path)) return 0;
    // As a file operation: EEXIST is a file in the way (80), ENOTDIR a file
    // among the parents (3), as the Windows folder creation reports them.
    return tavo::win32FromErrno(error, path.c_str(), tavo::OsObject::File);
}

}  // namespace

unsigned ensureDirectoryTree(const std::string& path) {
    if (path.empty()) return tavo::kWinPathNotFound;
    if (isDirectory(path)) return 0;
    // Index 0 is the root of an absolute path or part of the first name.
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/' || path[i - 1] == '/') continue;
        if (isDirectory(path.substr(0, i))) continue;
        if (const unsigned code = makeLevel(path.substr(0, i)); code != 0) return code;
    }
    return path.back() == '/' ? 0 : makeLevel(path);
}

}  // namespace zanth
