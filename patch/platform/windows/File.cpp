// File on the wide-character Windows file API: handles with 64-bit positions,
// opened with read sharing only.
#include "File.h"

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>

#include "ConfinedRootResolver.h"
#include "ErrorStack.h"
#include "FileSystem.h"
#include "WholeWrite.h"
#include "WidePath.h"

namespace tavo {

namespace {

constexpr DWORD kOpenRetryDelayMs = 100;
constexpr DWORD kSeekMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};

struct OpenMode {
    DWORD access = 0;
    DWORD disposition = 0;  // 0: the mode names no access, the open fails
    bool writing = false;
};

// Only the first 'r' (else the first 'w') and the character right after it count.
OpenMode parseMode(const char* mode) {
    OpenMode result;
    if (const char* r = std::strchr(mode, 'r')) {
        result.access = r[1] == '+' ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        result.disposition = OPEN_EXISTING;
    } else if (const char* w = std::strchr(mode, 'w')) {
        result.access = w[1] == '+' ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        result.disposition = CREATE_ALWAYS;
        result.writing = true;
    }
    return result;
}

HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// One open attempt; others may read the file meanwhile, not write or delete it.
HANDLE openOnce(const std::wstring& path, const OpenMode& mode) {
    return CreateFileW(path.c_str(), mode.access, FILE_SHARE_READ, nullptr, mode.disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// How one open reaches the file system: plain paths, or paths below a root.
struct OpenSteps {
    std::function<HANDLE()> attempt;
    // A missing parent directory, for writing modes: 1 made, 0 nothing made,
    // -1 failed with its reason on the stack.
    std::function<int()> createParent;
    std::function<bool()> existsWritable;
};

// The open algorithm: a writing open makes a missing parent and tries again;
// an existing writable file that is held elsewhere is tried `retries` more
// times 100 ms apart. The last system error is reported.
HANDLE openWithSteps(const OpenSteps& steps, const OpenMode& mode, int retries) {
    HANDLE h = steps.attempt();
    DWORD lastError = GetLastError();
    if (h == INVALID_HANDLE_VALUE && mode.writing) {
        const int made = steps.createParent();
        if (made < 0) return INVALID_HANDLE_VALUE;
        if (made > 0) {
            h = steps.attempt();
            lastError = GetLastError();
        }
    }
    if (h == INVALID_HANDLE_VALUE && retries > 0 && steps.existsWritable()) {
        for (int attempt = 0; attempt < retries && h == INVALID_HANDLE_VALUE; ++attempt) {
            Sleep(kOpenRetryDelayMs);
            h = steps.attempt();
            lastError = GetLastError();
        }
    }
    if (h == INVALID_HANDLE_VALUE) resetWin32Error(lastError);
    return h;
}

bool hasSeparator(const char* path) {
    for (const char* p = path; *p != 0; ++p) {
        if (isSeparator(*p)) return true;
    }
    return false;
}

// A transfer at `offset` through the handle's position, which is put back.
bool transferAt(HANDLE h, uint64_t offset, const std::function<BOOL(OVERLAPPED&)>& transfer) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(h, zero, &position, FILE_CURRENT)) {
        resetWin32Error(GetLastError());
        return false;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const BOOL moved = transfer(at);
    const DWORD error = GetLastError();
    SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
    if (!moved && error != ERROR_HANDLE_EOF) {
        resetWin32Error(error);
        return false;
    }
    return true;
}

}  // namespace

File::~File() { close(); }

void File::close() {
    if (isOpen()) CloseHandle(handleOf(handle_));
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
    if (parsed.disposition == 0) {
        resetWin32Error(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::wstring systemPath = widePath(path);
    OpenSteps steps;
    steps.attempt = [&] { return openOnce(systemPath, parsed); };
    // Without a separator the "directory" would be the file name itself.
    steps.createParent = [&] {
        if (!hasSeparator(path)) return 0;
        const std::string parent = directoryOf(path);
        return !directoryExists(parent) && createDirectories(parent) ? 1 : 0;
    };
    steps.existsWritable = [&] { return fileExists(path) && !isReadOnlyFile(path); };
    handle_ = reinterpret_cast<intptr_t>(openWithSteps(steps, parsed, retries));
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
    if (parsed.disposition == 0) {
        resetWin32Error(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::string path = relative;
    const ConfinedRoot::Resolver resolver(root);
    std::wstring systemPath;
    // A refusal is never retried: the path leads out, and waiting changes nothing.
    if (!resolver.systemPath(path, systemPath) || !resolver.staysBeneath(path, true)) {
        root.refuse();
        return false;
    }
    OpenSteps steps;
    steps.attempt = [&] { return openOnce(systemPath, parsed); };
    // Its failure is the reason (a full disk, a refusal), not the open's "not found".
    steps.createParent = [&] {
        if (!hasSeparator(relative)) return 0;
        const std::string parent = directoryOf(path);
        if (root.kind(parent) == ConfinedRoot::Kind::Directory) return 0;
        if (!root.createDirectories(parent)) return -1;
        // The parents now exist: a link among them must still stay beneath.
        return resolver.staysBeneath(path, true) ? 1 : (root.refuse(), -1);
    };
    steps.existsWritable = [&] {
        return root.kind(path) == ConfinedRoot::Kind::File && !root.isReadOnlyFile(path);
    };
    HANDLE h = openWithSteps(steps, parsed, retries);
    // A link swapped in between the check and the open is caught here.
    if (h != INVALID_HANDLE_VALUE && !resolver.holdsBeneath(h)) {
        CloseHandle(h);
        root.refuse();
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    return isOpen();
}

bool File::seek(int64_t offset, int origin, uint64_t* newPosition) {
    if (newPosition == nullptr || origin < 0 || origin > 2) return false;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER moved{};
    if (!SetFilePointerEx(handleOf(handle_), distance, &moved, kSeekMethods[origin])) return false;
    *newPosition = static_cast<uint64_t>(moved.QuadPart);
    return true;
}

bool File::read(void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (buffer == nullptr || bytesRead == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    DWORD n = 0;
    if (!ReadFile(handleOf(handle_), buffer, count, &n, nullptr)) {
        resetWin32Error(GetLastError());
        return false;
    }
    *bytesRead = n;
    return true;
}

// Wine passes the host's short write on, so a full disk may show first as a
// short count: writeWhole goes on until the system says why.
bool File::write(const void* buffer, uint32_t count, uint32_t* bytesWritten) {
    HANDLE h = handleOf(handle_);
    return writeWhole(buffer, count, bytesWritten,
                      [h](const uint8_t* bytes, uint32_t n, uint32_t, uint32_t& written) {
                          DWORD done = 0;
                          if (!WriteFile(h, bytes, n, &done, nullptr)) {
                              resetWin32Error(GetLastError());
                              return false;
                          }
                          written = done;
                          return true;
                      });
}

bool File::readAt(void* buffer, uint32_t count, uint32_t* bytesRead, uint64_t offset) {
    if (buffer == nullptr || bytesRead == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    DWORD n = 0;
    HANDLE h = handleOf(handle_);
    if (!transferAt(h, offset, [&](OVERLAPPED& at) { return ReadFile(h, buffer, count, &n, &at); }))
        return false;
    *bytesRead = n;
    return true;
}

bool File::writeAt(const void* buffer, uint32_t count, uint32_t* bytesWritten, uint64_t offset) {
    HANDLE h = handleOf(handle_);
    return writeWhole(buffer, count, bytesWritten,
                      [h, offset](const uint8_t* bytes, uint32_t n, uint32_t done, uint32_t& written) {
                          DWORD step = 0;
                          const auto writeAtOffset = [&](OVERLAPPED& at) {
                              return WriteFile(h, bytes, n, &step, &at);
                          };
                          if (!transferAt(h, offset + done, writeAtOffset)) return false;
                          written = step;
                          return true;
                      });
}

bool File::size(uint64_t* out) {
    if (out == nullptr) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(handle_), &size)) return false;
    *out = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool File::flush() {
    if (!isOpen()) {
        resetError(kErrFileNotOpen);
        return false;
    }
    // A read-only handle has nothing to flush.
    if (!FlushFileBuffers(handleOf(handle_)) && GetLastError() != ERROR_ACCESS_DENIED) {
        resetWin32Error(GetLastError());
        return false;
    }
    return true;
}

}  // namespace tavo
