// Windows has no tmpfs to mount: every test that needs a full file system
// skips with this reason.
#include "SmallTmpfs.h"

namespace tavotest {

SmallTmpfs::SmallTmpfs(const std::string& directory, std::size_t)
    : directory_(directory), reason_("no small file system to mount on Windows") {}

SmallTmpfs::~SmallTmpfs() = default;

}  // namespace tavotest
