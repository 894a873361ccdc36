/*
 * Carries out file and directory queries and changes on POSIX paths, passing each path through
 * toSystemPath first. Failures are pushed on the error stack as Windows-style codes through
 * resetOsError, resetError or resetCrtError. Some entry points clear the stack before they start.
 * Read-only is modelled by the owner's write bit: deleteOnce refuses such a regular file with
 * EACCES, and deleteFile may clear the bit and try again. Directory walks skip the dot entries,
 * match names with fnmatch and decide what is a directory without following links.
 */
#include "FileSystem.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "ConfinedRoot.h"
#include "ErrorStack.h"
#include "File.h"
#include "OsError.h"
#include "PathText.h"

namespace tavo {

namespace {

constexpr mode_t kNewDirectoryMode = 0777;  // narrowed by the umask

// These deleters let DirHandle and CFile close their stream on every early return below.
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using CFile = std::unique_ptr<FILE, FileCloser>;

// stat follows links, so a link is judged by its target; the result is false when either one is
// missing.
bool statPath(const std::string& path, struct stat& st) {
    return ::stat(toSystemPath(path).c_str(), &st) == 0;
}

// The owner's write permission plays the part of the read-only attribute.
bool isReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// A delete as the system would do it for an attribute-carrying file system: a
// read-only file is refused. errno holds the reason of a failure.
bool deleteOnce(const std::string& path) {
    const std::string systemPath = toSystemPath(path);
    struct stat st;
    // lstat makes a link be unlinked as itself, even when its target is read-only; a directory is
    // not checked here and fails in unlink.
    if (::lstat(systemPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && isReadOnlyMode(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    return ::unlink(systemPath.c_str()) == 0;
}

// Only a regular file itself: never the target of a link, which may lie elsewhere.
bool clearReadOnlyAttribute(const std::string& path) {
    const std::string systemPath = toSystemPath(path);
    struct stat st;
    if (::lstat(systemPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Keeps the other permission and special bits and adds only S_IWUSR; for example, 0444 becomes
    // 0644.
    return ::chmod(systemPath.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool makeDirectory(const std::string& path) {
    // An existing path counts as made, even when it is a file, so prefixes that already exist do
    // not stop createDirectories.
    return ::mkdir(toSystemPath(path).c_str(), kNewDirectoryMode) == 0 || errno == EEXIST;
}

// Symbolic links are not followed, so a walk never leaves the tree it was given.
bool entryIsDirectory(DIR* dir, const dirent* entry) {
    // d_type can be DT_UNKNOWN on some file systems; fstatat, relative to the open directory, then
    // decides.
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
    struct stat st;
    return fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool isDotEntry(const char* name) {
    // True only for exactly "." and ".."; a name such as ".hidden" is kept.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// With flags 0 a wildcard also matches a leading dot, and case is not folded.
bool matches(const std::string& pattern, const char* name) { return fnmatch(pattern.c_str(), name, 0) == 0; }

}  // namespace

// Anything that is not a directory counts as a file, a device or socket included.
bool fileExists(const std::string& path) {
    struct stat st;
    return statPath(path, st) && !S_ISDIR(st.st_mode);
}

bool directoryExists(const std::string& path) {
    struct stat st;
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool isReadOnlyFile(const std::string& path) {
    struct stat st;
    return statPath(path, st) && !S_ISDIR(st.st_mode) && isReadOnlyMode(st.st_mode);
}

bool getFreeSpace(const std::string& path, uint64_t* freeBytes) {
    if (freeBytes == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    struct statvfs vfs;
    if (::statvfs(toSystemPath(path).c_str(), &vfs) != 0) {
        resetOsError(errno, path.c_str(), OsObject::Directory);
        return false;
    }
    *freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

// The fragment size is the allocation unit of the volume.
bool getClusterSize(const std::string& rootPath, uint32_t* clusterSize) {
    if (clusterSize == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    struct statvfs vfs;
    if (::statvfs(toSystemPath(rootPath).c_str(), &vfs) != 0) {
        resetOsError(errno, rootPath.c_str(), OsObject::Directory);
        return false;
    }
    // Falls back to f_bsize when the fragment size is reported as 0.
    const unsigned long unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    if (unit > UINT32_MAX) {
        resetOsError(EOVERFLOW, rootPath.c_str(), OsObject::Directory);
        return false;
    }
    *clusterSize = static_cast<uint32_t>(unit);
    return true;
}

bool deleteFile(const std::string& path, bool clearReadOnly, int retries, unsigned sleepMs) {
    // Each pass tries a delete, then optionally a cleared attribute, then spends one retry;
    // retries 2 gives three passes and two sleeps, and retries 0 gives one pass.
    for (;;) {
        if (deleteOnce(path)) return true;
        int lastErrno = errno;
        // A failed delete of a path that is now gone, or that is a directory, is reported as a
        // missing file instead of as the delete's errno.
        if (!fileExists(path)) {
            resetError(kErrDeleteMissingFile);
            return false;
        }
        if (clearReadOnly && clearReadOnlyAttribute(path)) {
            if (deleteOnce(path)) return true;
            lastErrno = errno;
        }
        if (--retries < 0) {
            resetOsError(lastErrno, path.c_str(), OsObject::File);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
}

bool createDirectories(const std::string& path) {
    if (path.empty()) return false;
    // One mkdir suffices when the parent exists; otherwise every prefix ending at a separator is
    // made in turn.
    if (makeDirectory(path)) return true;
    std::string work = path;
    // The trailing separator lets the loop reach the last component; for example, "a/b" becomes
    // "a/b/", and mkdir runs for "a" and then "a/b".
    if (!isSeparator(work.back())) work.push_back('/');
    // Index 0 is either the root of an absolute path or part of the first name.
    for (std::size_t i = 1; i < work.size(); ++i) {
        if (isSeparator(work[i]) && !makeDirectory(work.substr(0, i))) return false;
    }
    return true;
}

bool removeDirectory(const std::string& path) {
    // The stack is cleared first, so a success leaves no earlier errors behind.
    clearErrors();
    if (::rmdir(toSystemPath(path).c_str()) != 0) {
        resetOsError(errno, path.c_str(), OsObject::Directory);
        return false;
    }
    return true;
}

uint32_t walkDirectory(const std::string& directory, const std::string& pattern, DirectoryVisitor& visitor) {
    clearErrors();
    uint32_t count = 0;
    std::string base = directory;
    if (base.empty() || !isSeparator(base.back())) base.push_back('/');
    DirHandle dir(opendir(toSystemPath(base).c_str()));
    // An unreadable directory yields 0 and pushes nothing.
    if (!dir) return count;
    while (const dirent* entry = readdir(dir.get())) {
        if (isDotEntry(entry->d_name) || !matches(pattern, entry->d_name)) continue;
        const std::string full = base + entry->d_name;
        const bool keepGoing = entryIsDirectory(dir.get(), entry) ? visitor.onDirectory(full, count)
                                                                  : visitor.onFile(full, count);
        // A false from the visitor stops the walk and keeps whatever errors it pushed; otherwise
        // they are cleared before the next entry.
        if (!keepGoing) break;
        clearErrors();
    }
    return count;
}

std::size_t listFiles(std::vector<std::string>& out, const std::string& directory,
                      const std::string& pattern) {
    out.clear();
    DirHandle dir(opendir(toSystemPath(directory).c_str()));
    if (!dir) return 0;
    while (const dirent* entry = readdir(dir.get())) {
        // Links are not followed, so a link to a directory is listed as a file.
        if (isDotEntry(entry->d_name) || entryIsDirectory(dir.get(), entry)) continue;
        // Joins with '/' even when the directory already ends in one.
        if (matches(pattern, entry->d_name)) out.push_back(directory + "/" + entry->d_name);
    }
    return out.size();
}

bool getFileSize32(const std::string& path, uint32_t* size) {
    if (size == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    // The size comes from seeking to the end of the stream, so it is bounded by ftell's long.
    CFile file(std::fopen(toSystemPath(path).c_str(), "rb"));
    if (!file) {
        resetCrtError(errno);
        return false;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        resetCrtError(errno);
        return false;
    }
    const long end = std::ftell(file.get());
    // For example, a 5 GiB file is refused with EOVERFLOW.
    if (end < 0 || static_cast<unsigned long>(end) > UINT32_MAX) {
        // Refused rather than cut to 32 bits.
        resetCrtError(end < 0 ? errno : EOVERFLOW);
        return false;
    }
    // Errors are cleared only on success; every failure above leaves its own code on the stack.
    clearErrors();
    *size = static_cast<uint32_t>(end);
    return true;
}

}  // namespace tavo
