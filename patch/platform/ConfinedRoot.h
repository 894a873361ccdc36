// A folder that file operations may not leave: paths are relative to it and
// resolved beneath it by the kernel, so neither "..", an absolute path nor a
// symbolic link at any component reaches a file outside. A resolution that
// would leave it is refused with the owner's code and touches nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileSystem.h"

namespace tavo {

class ConfinedRoot {
public:
    enum class Links {
        StayBeneath,  // links are followed while they stay beneath the root
        Refused,      // no link at all below the root, not even at the last component
    };
    enum class Kind { Missing, File, Directory, Refused };

    // `refusalCode` is what the calling thread's stack holds after a refusal.
    ConfinedRoot(int refusalCode, Links links);
    ~ConfinedRoot();
    ConfinedRoot(const ConfinedRoot&) = delete;
    ConfinedRoot& operator=(const ConfinedRoot&) = delete;

    // The root itself may be a link (a game kept on another disk): it is
    // followed. A failure leaves the system error on the stack.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return handle_ != -1; }

    // The root's path with '/' separators and without a trailing one, and the
    // text of a relative path below it, for messages.
    const std::string& path() const { return path_; }
    std::string fullPath(const std::string& relative) const;
    int refusalCode() const { return refusalCode_; }
    // The newest code of the calling thread is this root's refusal.
    bool refused() const;
    // Clears the stack and pushes the refusal code.
    void refuse() const;

    // Queries: the error stack is left alone. An empty path names the root.
    Kind kind(const std::string& relative) const;
    bool isReadOnlyFile(const std::string& relative) const;

    // Operations. A failure leaves the refusal code or the system error.
    // Missing parents are created; an existing last component that is not a
    // directory counts as done, as with createDirectories.
    bool createDirectories(const std::string& relative) const;
    // An empty directory, or a link in its place, which is removed itself.
    bool removeDirectory(const std::string& relative) const;
    // As deleteFile: retries + 1 passes, 10708 when there is nothing to delete.
    // A link is removed itself, never what it points to.
    bool deleteFile(const std::string& relative, bool clearReadOnly, int retries, unsigned sleepMs) const;

    // Entries directly in `directory` that are not directories (links
    // included), as paths relative to the root.
    std::size_t listFiles(std::vector<std::string>& out, const std::string& directory,
                          const std::string& pattern) const;
    // As walkDirectory, with paths relative to the root. A link is never
    // entered: it is reported through onDirectory when it points to a
    // directory, through onFile otherwise, so the visitor removes it as an
    // entry. The walked directory itself is opened without following a link
    // unless `followLast`.
    uint32_t walkDirectory(const std::string& directory, DirectoryVisitor& visitor,
                           bool followLast = false) const;

    // The platform's resolution of paths beneath the root, shared with File.
    class Resolver;

private:
    friend class Resolver;

    intptr_t handle_ = -1;  // the root folder, opened: a descriptor or a Windows HANDLE
    std::string path_;
    // The root as the system resolved it, for platforms that check paths
    // against it; empty where the kernel confines resolutions itself.
    std::string resolvedPath_;
    int refusalCode_;
    Links links_;
};

// Copies `source` (any path) to `destination` below `root`, replacing it.
bool copyFile(const std::string& source, const ConfinedRoot& root, const std::string& destination);

}  // namespace tavo
