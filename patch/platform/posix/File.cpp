#include "File.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConfinedRootResolver.h"
#include "ErrorStack.h"
#include "FileSystem.h"
#include "OsError.h"
#include "PathText.h"
#include "WholeWrite.h"

namespace tavo {

namespace {

constexpr auto kOpenRetryDelay = std::chrono::milliseconds(100);
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr int kSeekOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};

struct OpenMode {
    int flags = -1;  // -1: the mode names no access, the open fails
    bool writing = false;
};

// Only the first 'r' (else the first 'w') and the character right after it count.
OpenMode parseMode(const char* mode) {
    OpenMode result;
    if (const char* r = std::strchr(mode, 'r')) {
        result.flags = r[1] == '+' ? O_RDWR : O_RDONLY;
    } else if (const char* w = std::strchr(mode, 'w')) {
        result.flags = (w[1] == '+' ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        result.writing = true;
    }
    return result;
}

// A directory is refused like a file that cannot be opened, since nothing
// here can read or write one. errno describes a failure.
int refuseDirectory(int fd) {
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

// One open attempt of a plain path.
int openOnce(const std::string& systemPath, int flags) {
    int fd;
    do {
        fd = ::open(systemPath.c_str(), flags | O_CLOEXEC, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    return refuseDirectory(fd);
}

// How one open reaches the file system: plain paths, or paths below a root.
struct OpenSteps {
    std::function<int(int flags)> attempt;
    // A missing parent directory, for writing modes: 1 made, 0 nothing made,
    // -1 failed with its reason on the stack.
    std::function<int()> createParent;
    std::function<bool()> existsWritable;
    std::function<bool(int errnoValue)> final;  // true: the failure is reported and final
    std::function<void(int errnoValue)> report;
};

int openWithSteps(const OpenSteps& steps, const OpenMode& mode, int retries) {
    int fd = steps.attempt(mode.flags);
    int lastErrno = errno;
    if (fd < 0 && steps.final(lastErrno)) return -1;
    if (fd < 0 && mode.writing) {
        const int made = steps.createParent();
        if (made < 0) return -1;
        if (made > 0) {
            fd = steps.attempt(mode.flags);
            lastErrno = errno;
        }
    }
    if (fd < 0 && retries > 0 && !steps.final(lastErrno) && steps.existsWritable()) {
        for (int attempt = 0; attempt < retries && fd < 0; ++attempt) {
            std::this_thread::sleep_for(kOpenRetryDelay);
            fd = steps.attempt(mode.flags);
            lastErrno = errno;
        }
    }
    if (fd < 0 && !steps.final(lastErrno)) steps.report(lastErrno);
    return fd;
}

int fd(intptr_t handle) { return static_cast<int>(handle); }

bool hasSeparator(const char* path) {
    for (const char* p = path; *p != 0; ++p) {
        if (isSeparator(*p)) return true;
    }
    return false;
}

}  // namespace

File::~File() { close(); }

void File::close() {
    if (isOpen()) ::close(fd(handle_));
    handle_ = kNoHandle;
}

bool File::open(const char* path, const char* mode, int retries) {
    if (mode == nullptr) return false;
    close();
    if (path == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    const OpenMode parsed = parseMode(mode);
    if (parsed.flags < 0) {
        resetOsError(EINVAL, path, OsObject::File);
        return false;
    }
    const std::string systemPath = toSystemPath(path);
    OpenSteps steps;
    steps.attempt = [&](int flags) { return openOnce(systemPath, flags); };
    // Without a separator the "directory" would be the file name itself.
    steps.createParent = [&] {
        if (!hasSeparator(path)) return 0;
        const std::string parent = directoryOf(path);
        return !directoryExists(parent) && createDirectories(parent) ? 1 : 0;
    };
    steps.existsWritable = [&] { return fileExists(path) && !isReadOnlyFile(path); };
    steps.final = [](int) { return false; };
    steps.report = [&](int errnoValue) { resetOsError(errnoValue, path, OsObject::File); };
    handle_ = openWithSteps(steps, parsed, retries);
    return isOpen();
}

bool File::open(const ConfinedRoot& root, const char* relative, const char* mode, int retries) {
    if (mode == nullptr) return false;
    close();
    if (relative == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    const OpenMode parsed = parseMode(mode);
    if (parsed.flags < 0) {
        resetOsError(EINVAL, root.fullPath(relative).c_str(), OsObject::File);
        return false;
    }
    const std::string path = relative;
    const ConfinedRoot::Resolver resolver(root);
    OpenSteps steps;
    steps.attempt = [&](int flags) {
        return refuseDirectory(resolver.openDescriptor(path, flags, kNewFileMode));
    };
    // Its failure is the reason (a full disk, a refusal), not the open's "not found".
    steps.createParent = [&] {
        if (!hasSeparator(relative)) return 0;
        const std::string parent = directoryOf(path);
        if (root.kind(parent) == ConfinedRoot::Kind::Directory) return 0;
        return root.createDirectories(parent) ? 1 : -1;
    };
    steps.existsWritable = [&] {
        return root.kind(path) == ConfinedRoot::Kind::File && !root.isReadOnlyFile(path);
    };
    // A refusal is never retried: the path leads out, and waiting changes nothing.
    steps.final = [&](int errnoValue) {
        if (!resolver.isRefusalErrno(errnoValue)) return false;
        root.refuse();
        return true;
    };
    steps.report = [&](int errnoValue) { resolver.reportFailure(errnoValue, path, OsObject::File); };
    handle_ = openWithSteps(steps, parsed, retries);
    return isOpen();
}

bool File::seek(int64_t offset, int origin, uint64_t* newPosition) {
    if (newPosition == nullptr || origin < 0 || origin > 2) return false;
    const off_t moved = lseek(fd(handle_), static_cast<off_t>(offset), kSeekOrigins[origin]);
    if (moved < 0) return false;
    *newPosition = static_cast<uint64_t>(moved);
    return true;
}

bool File::read(void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (buffer == nullptr || bytesRead == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    ssize_t n;
    do {
        n = ::read(fd(handle_), buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        resetOsError(errno);
        return false;
    }
    *bytesRead = static_cast<uint32_t>(n);
    return true;
}

namespace {

// One write at the position (at null) or pwrite at *at, retried when interrupted.
bool writeStep(intptr_t handle, const uint8_t* bytes, uint32_t count, const uint64_t* at, uint32_t& written) {
    ssize_t n;
    do {
        n = at == nullptr ? ::write(fd(handle), bytes, count)
                          : ::pwrite(fd(handle), bytes, count, static_cast<off_t>(*at));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        resetOsError(errno);
        return false;
    }
    written = static_cast<uint32_t>(n);
    return true;
}

}  // namespace

bool File::write(const void* buffer, uint32_t count, uint32_t* bytesWritten) {
    return writeWhole(buffer, count, bytesWritten,
                      [this](const uint8_t* bytes, uint32_t n, uint32_t, uint32_t& written) {
                          return writeStep(handle_, bytes, n, nullptr, written);
                      });
}

// pread/pwrite never move the file position, so there is nothing to restore.
bool File::readAt(void* buffer, uint32_t count, uint32_t* bytesRead, uint64_t offset) {
    if (buffer == nullptr || bytesRead == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    ssize_t n;
    do {
        n = ::pread(fd(handle_), buffer, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        resetOsError(errno);
        return false;
    }
    *bytesRead = static_cast<uint32_t>(n);
    return true;
}

bool File::writeAt(const void* buffer, uint32_t count, uint32_t* bytesWritten, uint64_t offset) {
    return writeWhole(buffer, count, bytesWritten,
                      [this, offset](const uint8_t* bytes, uint32_t n, uint32_t done, uint32_t& written) {
                          const uint64_t at = offset + done;
                          return writeStep(handle_, bytes, n, &at, written);
                      });
}

bool File::size(uint64_t* out) {
    if (out == nullptr) return false;
    struct stat st;
    if (fstat(fd(handle_), &st) != 0) return false;
    *out = static_cast<uint64_t>(st.st_size);
    return true;
}

// fdatasync: the written bytes (and the size) reach the device; metadata such
// as times is left to the system. Descriptors that cannot be synced count as flushed.
bool File::flush() {
    if (!isOpen()) {
        resetError(kErrFileNotOpen);
        return false;
    }
    int rc;
    do {
        rc = fdatasync(fd(handle_));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EINVAL && errno != EROFS) {
        resetOsError(errno);
        return false;
    }
    return true;
}

}  // namespace tavo
