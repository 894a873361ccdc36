// Where the running program is and how much room a volume has, on Linux.
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>

#include "core/ProgramPaths.h"

namespace zanth {

const char kPatchLibraryFileName[] = "libtavoPatch.so";

// From /proc/self/exe.
std::string programFilePath() {
    char buffer[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

DiskSpace queryDiskSpace(const std::string& path) {
    struct statvfs fs {};
    if (statvfs(path.c_str(), &fs) != 0) return {};
    return DiskSpace{static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize,
                     static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize};
}

}  // namespace zanth
