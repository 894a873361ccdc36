#include "support/SmallTmpfs.h"

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

namespace tavotest {

SmallTmpfs::SmallTmpfs(const std::string& directory, std::size_t bytes) : directory_(directory) {
    if (geteuid() != 0) {
        reason_ = "mounting a tmpfs needs root";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", directory_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = std::string("mount of a tmpfs refused: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

// Detached, so a descriptor still open on it does not keep it mounted.
SmallTmpfs::~SmallTmpfs() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
}

}  // namespace tavotest
