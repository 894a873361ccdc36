/*
 * Confines file operations to one directory. The directory is held open as an O_PATH descriptor,
 * and every relative path is resolved from it with openat2 and RESOLVE_BENEATH. A path that would
 * leave the directory fails with EXDEV, or with ELOOP when links are refused. That failure is
 * reported as refusalCode_ on the error stack, and other errno values go through resetOsError.
 * Resolver builds the resolve flags, retries interrupted resolutions and opens the parent of a
 * path. The operations use that parent with the *at calls.
 */
#include "ConfinedRoot.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ConfinedRootResolver.h"
#include "ErrorStack.h"
#include "OsError.h"
#include "PathText.h"

namespace tavo {

namespace {

constexpr mode_t kNewDirectoryMode = 0777;  // narrowed by the umask
// The kernel answers EAGAIN when a rename raced the resolution; a few more
// tries settle it.
constexpr int kResolveAttempts = 8;

// Owns one descriptor and closes it on scope exit. release() hands ownership on, for example to a
// DIR after fdopendir.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

struct DirCloser {
    // closedir also closes the descriptor the DIR was made from.
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The system form of a relative path: '/' separators, no trailing one.
std::string systemRelative(const std::string& relative) {
    // Trailing separators are removed, so "a/b//" becomes "a/b" and openParent takes "b" as the
    // name.
    std::string system = toSystemPath(relative);
    while (!system.empty() && system.back() == '/') system.pop_back();
    return system;
}

bool isDotEntry(const char* name) {
    // Only "." and "..": a name like "..x" is a real entry.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

std::string joined(const std::string& directory, const char* name) {
    // The root's own entries get bare names, so every path stays relative to the root.
    return directory.empty() ? std::string(name) : directory + "/" + name;
}

bool isReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// The owner's write bit plays the part of the read-only attribute, as for
// paths that are not confined.
bool deleteOnceAt(int parent, const char* name) {
    struct stat st;
    // Only a regular file is checked, and a link is judged as itself. EACCES is set so the caller
    // reports the refusal as an access error, like a failed unlink would.
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        isReadOnlyMode(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    return unlinkat(parent, name, 0) == 0;
}

bool clearReadOnlyAt(int parent, const char* name) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    // The permission bits are kept and the owner's write bit is added, so the next deleteOnceAt
    // check passes.
    return fchmodat(parent, name, (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0;
}

// A link is reported by what it points to, so the visitor can remove it as an
// entry where it would have removed a directory.
bool reportedAsDirectory(int dirFd, const dirent* entry) {
    struct stat st;
    if (entry->d_type == DT_DIR) return true;
    // Flags 0 follow the link, so a link to a directory counts as one.
    if (entry->d_type == DT_LNK) return fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    if (entry->d_type != DT_UNKNOWN) return false;
    // Some file systems leave d_type unknown, and then stat decides.
    return fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The entry itself, a link never counting as a directory.
bool isDirectoryItself(int dirFd, const dirent* entry) {
    struct stat st;
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
    return fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ConfinedRoot::ConfinedRoot(int refusalCode, Links links) : refusalCode_(refusalCode), links_(links) {}

ConfinedRoot::~ConfinedRoot() { close(); }

// Any earlier descriptor is closed first, so reopening never leaks one.
bool ConfinedRoot::open(const std::string& path) {
    close();
    path_ = path;
    normalizeSeparators(path_, '/');
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    int fd;
    do {
        // O_PATH only names the directory for the *at calls and needs no read permission. The open
        // is repeated while it is interrupted by a signal.
        fd = ::open(toSystemPath(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        resetOsError(errno, path.c_str(), OsObject::Directory);
        return false;
    }
    handle_ = fd;
    return true;
}

void ConfinedRoot::close() {
    if (isOpen()) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

// Used for error texts. With path_ "/data", "a/b" gives "/data/a/b"; with path_ "/", it gives
// "/a/b".
std::string ConfinedRoot::fullPath(const std::string& relative) const {
    if (relative.empty()) return path_;
    return path_ == "/" ? path_ + relative : path_ + "/" + relative;
}

// True only when the newest code on the stack is this root's refusal code.
bool ConfinedRoot::refused() const { return hasErrors() && lastError() == refusalCode_; }

void ConfinedRoot::refuse() const { resetError(refusalCode_); }

uint64_t ConfinedRoot::Resolver::resolveFlags() const {
    // RESOLVE_BENEATH refuses "..", absolute paths and links that lead out. RESOLVE_NO_SYMLINKS
    // refuses every link when links are refused.
    uint64_t flags = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    if (root_.links_ == Links::Refused) flags |= RESOLVE_NO_SYMLINKS;
    return flags;
}

bool ConfinedRoot::Resolver::isRefusalErrno(int errnoValue) const {
    // EXDEV is the answer to a path leaving the root. ELOOP counts as a refusal only when links
    // are refused.
    return errnoValue == EXDEV || (root_.links_ == Links::Refused && errnoValue == ELOOP);
}

int ConfinedRoot::Resolver::resolve(const std::string& system, int flags, unsigned mode) const {
    if (!root_.isOpen()) {
        // errno is set so callers that report errno still have a reason.
        errno = EBADF;
        return -1;
    }
    // All fields start at zero, as openat2 expects for the ones not set.
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // The kernel refuses a mode without O_CREAT or O_TMPFILE.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = resolveFlags();
    // An empty path resolves to the root itself.
    const char* name = system.empty() ? "." : system.c_str();
    long fd = -1;
    for (int attempt = 0; attempt < kResolveAttempts; ++attempt) {
        fd = syscall(SYS_openat2, rootDescriptor(), name, &how, sizeof how);
        // After the last attempt, -1 is returned with that attempt's errno.
        if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    return static_cast<int>(fd);
}

int ConfinedRoot::Resolver::openParent(const std::string& system, std::string& name) const {
    // "a/b/c" gives parent "a/b" and name "c". "c" gives an empty parent, which is the root
    // itself, and name "c".
    const std::size_t slash = system.rfind('/');
    name = slash == std::string::npos ? system : system.substr(slash + 1);
    // "/name" keeps its root, which the resolution refuses.
    const std::string parent =
        slash == std::string::npos ? std::string() : system.substr(0, slash == 0 ? 1 : slash);
    return resolve(parent, O_PATH | O_DIRECTORY);
}

ConfinedRoot::Kind ConfinedRoot::kind(const std::string& relative) const {
    // errno is restored, so a query made between a failure and its report does not change the
    // reason.
    const int savedErrno = errno;
    Descriptor fd(Resolver(*this).resolve(systemRelative(relative), O_PATH));
    Kind result = Kind::Missing;
    struct stat st;
    if (fd.get() < 0) {
        // Any failure other than a refusal counts as Missing.
        if (Resolver(*this).isRefusalErrno(errno)) result = Kind::Refused;
    } else if (fstat(fd.get(), &st) == 0) {
        // Links beneath the root are followed, so a link to a directory reports Directory.
        result = S_ISDIR(st.st_mode) ? Kind::Directory : Kind::File;
    }
    errno = savedErrno;
    return result;
}

bool ConfinedRoot::isReadOnlyFile(const std::string& relative) const {
    // Any failure gives false, and nothing is pushed.
    Descriptor fd(Resolver(*this).resolve(systemRelative(relative), O_PATH));
    struct stat st;
    return fd.get() >= 0 && fstat(fd.get(), &st) == 0 && !S_ISDIR(st.st_mode) && isReadOnlyMode(st.st_mode);
}

int ConfinedRoot::Resolver::openDescriptor(const std::string& relative, int flags, unsigned mode) const {
    return resolve(systemRelative(relative), flags, mode);
}

void ConfinedRoot::Resolver::reportFailure(int errnoValue, const std::string& relative,
                                           OsObject object) const {
    if (isRefusalErrno(errnoValue)) {
        root_.refuse();
        return;
    }
    resetOsError(errnoValue, root_.fullPath(relative).c_str(), object);
}

bool ConfinedRoot::createDirectories(const std::string& relative) const {
    const std::string system = systemRelative(relative);
    // Each prefix is resolved from the root: a link that stays beneath the
    // root may point anywhere below it, not only below its own folder.
    for (std::size_t end = 0; end != std::string::npos;) {
        // For "a/b/c" the prefixes are "a", "a/b", then "a/b/c"; when find gives npos the loop
        // ends after the whole path.
        end = system.find('/', end + 1);
        const std::string prefix = system.substr(0, end);
        // An empty path, or a doubled separator such as the "a/" of "a//b", creates nothing.
        if (prefix.empty() || prefix.back() == '/') continue;
        std::string name;
        Descriptor parent(Resolver(*this).openParent(prefix, name));
        if (parent.get() < 0) {
            Resolver(*this).reportFailure(errno, prefix, OsObject::Directory);
            return false;
        }
        // An existing entry passes. If it is not a directory, the next level's parent resolution
        // fails instead.
        if (mkdirat(parent.get(), name.c_str(), kNewDirectoryMode) != 0 && errno != EEXIST) {
            Resolver(*this).reportFailure(errno, prefix, OsObject::Directory);
            return false;
        }
    }
    // An existing link in the last place must not lead out either.
    if (kind(relative) == Kind::Refused) {
        refuse();
        return false;
    }
    return true;
}

bool ConfinedRoot::removeDirectory(const std::string& relative) const {
    // Only this call's failure is left on the stack.
    clearErrors();
    const std::string system = systemRelative(relative);
    std::string name;
    Descriptor parent(Resolver(*this).openParent(system, name));
    // An empty name means the root itself, which is reported as EINVAL.
    if (parent.get() < 0 || name.empty()) {
        Resolver(*this).reportFailure(parent.get() < 0 ? errno : EINVAL, relative, OsObject::Directory);
        return false;
    }
    struct stat st;
    // A link is removed as an entry instead of being removed as a directory, matching how
    // walkDirectory reports links.
    const bool link =
        fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    if (unlinkat(parent.get(), name.c_str(), link ? 0 : AT_REMOVEDIR) != 0) {
        Resolver(*this).reportFailure(errno, relative, OsObject::Directory);
        return false;
    }
    return true;
}

bool ConfinedRoot::deleteFile(const std::string& relative, bool clearReadOnly, int retries,
                              unsigned sleepMs) const {
    const std::string system = systemRelative(relative);
    for (;;) {
        std::string name;
        Descriptor parent(Resolver(*this).openParent(system, name));
        int lastErrno = EISDIR;  // an empty name is the root itself
        if (parent.get() < 0) {
            lastErrno = errno;
            // A refusal is final and is never retried.
            if (Resolver(*this).isRefusalErrno(lastErrno)) {
                refuse();
                return false;
            }
        } else if (!name.empty()) {
            if (deleteOnceAt(parent.get(), name.c_str())) return true;
            lastErrno = errno;
        }
        // After a failed pass the path is checked again. A missing entry or a directory ends the
        // call with kErrDeleteMissingFile instead of a retry.
        const Kind now = kind(relative);
        if (now == Kind::Refused) {
            refuse();
            return false;
        }
        if (now != Kind::File) {
            resetError(kErrDeleteMissingFile);
            return false;
        }
        // Within the same pass, the write bit is added and the delete is tried once more.
        if (clearReadOnly && parent.get() >= 0 && clearReadOnlyAt(parent.get(), name.c_str())) {
            if (deleteOnceAt(parent.get(), name.c_str())) return true;
            lastErrno = errno;
        }
        // retries 2 means three passes with two sleeps, then the last errno is reported.
        if (--retries < 0) {
            Resolver(*this).reportFailure(lastErrno, relative, OsObject::File);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
}

std::size_t ConfinedRoot::listFiles(std::vector<std::string>& out, const std::string& directory,
                                    const std::string& pattern) const {
    // out always starts empty. A directory that cannot be opened gives 0 without pushing a code.
    out.clear();
    // O_RDONLY is needed here, because an O_PATH descriptor cannot be read as a directory.
    Descriptor fd(Resolver(*this).resolve(systemRelative(directory), O_RDONLY | O_DIRECTORY));
    if (fd.get() < 0) return 0;
    DirHandle dir(fdopendir(fd.get()));
    if (!dir) return 0;
    // The DIR now owns the descriptor. If fdopendir fails, Descriptor still closes it.
    fd.release();
    const std::string base = systemRelative(directory);
    while (const dirent* entry = readdir(dir.get())) {
        // Links are never skipped as directories here, so a link to a directory is listed when its
        // name matches.
        if (isDotEntry(entry->d_name) || isDirectoryItself(dirfd(dir.get()), entry)) continue;
        // Paths stay relative to the root: "sub" and "a.bin" give "sub/a.bin".
        if (fnmatch(pattern.c_str(), entry->d_name, 0) == 0) out.push_back(joined(base, entry->d_name));
    }
    return out.size();
}

uint32_t ConfinedRoot::walkDirectory(const std::string& directory, DirectoryVisitor& visitor,
                                     bool followLast) const {
    clearErrors();
    uint32_t count = 0;
    const std::string base = systemRelative(directory);
    // Without followLast, O_NOFOLLOW makes a directory that is itself a link fail to open, and the
    // result is 0.
    Descriptor fd(Resolver(*this).resolve(base, O_RDONLY | O_DIRECTORY | (followLast ? 0 : O_NOFOLLOW)));
    if (fd.get() < 0) return count;
    DirHandle dir(fdopendir(fd.get()));
    if (!dir) return count;
    fd.release();
    while (const dirent* entry = readdir(dir.get())) {
        if (isDotEntry(entry->d_name)) continue;
        const std::string path = joined(base, entry->d_name);
        // count is passed by reference, and the visitor updates it; false from the visitor stops
        // the walk.
        const bool keepGoing = reportedAsDirectory(dirfd(dir.get()), entry) ? visitor.onDirectory(path, count)
                                                                            : visitor.onFile(path, count);
        if (!keepGoing) break;
        // The codes of an entry the visitor chose to go past are dropped, so only a failure that
        // stops the walk stays on the stack.
        clearErrors();
    }
    return count;
}

}  // namespace tavo
