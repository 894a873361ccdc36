// A small tmpfs mounted on an existing directory for the life of the object,
// so a test can fill a file system. Mounting needs root; without it (or when
// the system refuses) mounted() is false and reason() says why.
#pragma once

#include <cstddef>
#include <string>

namespace tavotest {

class SmallTmpfs {
public:
    SmallTmpfs(const std::string& directory, std::size_t bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

private:
    std::string directory_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace tavotest
