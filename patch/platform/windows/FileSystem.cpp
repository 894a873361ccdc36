// Existence queries and file-system operations on the wide-character Windows
// API; failures are the system's own error numbers.
#include "FileSystem.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "ErrorStack.h"
#include "File.h"
#include "WidePath.h"

namespace tavo {

namespace {

// Drive paths such as "C:\" keep their root when a path is cut at a separator.
constexpr std::size_t kFirstCutIndex = 3;
// Binary mode keeps the runtime from translating line ends, so the end offset equals the byte
// size.
constexpr wchar_t kReadBinary[] = L"rb";

// Search handles need FindClose; a failed search is released first, since INVALID_HANDLE_VALUE is
// not null.
struct FindCloser {
    void operator()(HANDLE h) const { FindClose(h); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

// unique_ptr skips null, so fclose only ever sees a stream that opened.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using CFile = std::unique_ptr<FILE, FileCloser>;

// INVALID_FILE_ATTRIBUTES stands for a missing path or any other failure, and every query below
// treats it as absent.
DWORD attributesOf(const std::string& path) { return GetFileAttributesW(widePath(path).c_str()); }

bool isDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

bool isDirectory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A link (reparse point) is never entered by a walk, so a walk stays in the
// tree it was given.
bool walksInto(DWORD attributes) {
    return isDirectory(attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// An existing entry counts as made, so createDirectories can pass parents that are already there.
bool makeDirectory(const std::string& path) {
    return CreateDirectoryW(widePath(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// A folder as the volume queries take it: with its trailing separator.
std::wstring folderPath(const std::string& path) {
    std::wstring folder = widePath(path);
    if (folder.empty() || folder.back() != L'\\') folder.push_back(L'\\');
    return folder;
}

}  // namespace

bool fileExists(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !isDirectory(attributes);
}

bool directoryExists(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && isDirectory(attributes);
}

bool isReadOnlyFile(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !isDirectory(attributes) &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool getFreeSpace(const std::string& path, uint64_t* freeBytes) {
    if (freeBytes == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    ULARGE_INTEGER available{};
    // The first out value is the space available to the calling user, which quotas can make
    // smaller than the volume's total free space.
    if (!GetDiskFreeSpaceExW(widePath(path).c_str(), &available, nullptr, nullptr)) {
        resetWin32Error(GetLastError());
        return false;
    }
    *freeBytes = available.QuadPart;
    return true;
}

bool getClusterSize(const std::string& rootPath, uint32_t* clusterSize) {
    if (clusterSize == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    if (!GetDiskFreeSpaceW(folderPath(rootPath).c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters)) {
        resetWin32Error(GetLastError());
        return false;
    }
    *clusterSize = sectorsPerCluster * bytesPerSector;
    return true;
}

// retries counts extra rounds after the first, with sleepMs between them; the last system error is
// reported when they run out.
bool deleteFile(const std::string& path, bool clearReadOnly, int retries, unsigned sleepMs) {
    const std::wstring wide = widePath(path);
    for (;;) {
        if (DeleteFileW(wide.c_str())) return true;
        DWORD lastError = GetLastError();
        // A missing path, or one naming a folder, ends at once, since fileExists is false for
        // both.
        if (!fileExists(path)) {
            resetError(kErrDeleteMissingFile);
            return false;
        }
        if (clearReadOnly) {
            const DWORD attributes = GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && !isDirectory(attributes) &&
                SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
                if (DeleteFileW(wide.c_str())) return true;
                lastError = GetLastError();
            }
        }
        if (--retries < 0) {
            resetWin32Error(lastError);
            return false;
        }
        Sleep(sleepMs);
    }
}

bool createDirectories(const std::string& path) {
    if (path.empty()) return false;
    // One call is enough when only the last level is missing.
    if (makeDirectory(path)) return true;
    std::string work = path;
    if (!isSeparator(work.back())) work.push_back('\\');
    // Starting at index 3 skips the drive root. Once a backslash is appended, C:\a\b makes C:\a
    // and then C:\a\b.
    for (std::size_t i = kFirstCutIndex; i < work.size(); ++i) {
        if (!isSeparator(work[i])) continue;
        if (!makeDirectory(work.substr(0, i))) return false;
        work[i] = '\\';
    }
    return true;
}

bool removeDirectory(const std::string& path) {
    clearErrors();
    // Fails with the system's reason when the folder is not empty or is missing.
    if (!RemoveDirectoryW(widePath(path).c_str())) {
        resetWin32Error(GetLastError());
        return false;
    }
    return true;
}

uint32_t walkDirectory(const std::string& directory, const std::string& pattern, DirectoryVisitor& visitor) {
    clearErrors();
    uint32_t count = 0;
    std::string base = directory;
    // The base always ends in a separator, so the pattern and each name append directly.
    if (base.empty() || !isSeparator(base.back())) base.push_back('\\');
    WIN32_FIND_DATAW entry;
    FindHandle find(FindFirstFileW(widePath(base + pattern).c_str(), &entry));
    if (find.get() == INVALID_HANDLE_VALUE) {
        find.release();
        return count;
    }
    do {
        if (isDotEntry(entry.cFileName)) continue;
        // Visitors get the full path built from the given directory, not a relative one.
        const std::string full = base + utf8Of(entry.cFileName);
        const bool keepGoing = walksInto(entry.dwFileAttributes) ? visitor.onDirectory(full, count)
                                                                 : visitor.onFile(full, count);
        if (!keepGoing) break;
        clearErrors();
    } while (FindNextFileW(find.get(), &entry));
    return count;
}

std::size_t listFiles(std::vector<std::string>& out, const std::string& directory,
                      const std::string& pattern) {
    out.clear();
    WIN32_FIND_DATAW entry;
    FindHandle find(FindFirstFileW(widePath(directory + "\\" + pattern).c_str(), &entry));
    if (find.get() == INVALID_HANDLE_VALUE) {
        find.release();
        return 0;
    }
    do {
        // Only entries without the folder attribute are listed, and each is joined to directory
        // with '/'.
        if (isDotEntry(entry.cFileName) || isDirectory(entry.dwFileAttributes)) continue;
        out.push_back(directory + "/" + utf8Of(entry.cFileName));
    } while (FindNextFileW(find.get(), &entry));
    return out.size();
}

// Through the runtime library's buffered files, whose errno is reported.
bool getFileSize32(const std::string& path, uint32_t* size) {
    if (size == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    CFile file(_wfopen(widePath(path).c_str(), kReadBinary));
    if (!file) {
        resetCrtError(errno);
        return false;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        resetCrtError(errno);
        return false;
    }
    const long end = std::ftell(file.get());
    if (end < 0) {
        resetCrtError(errno);
        return false;
    }
    // A successful size leaves no error on the stack.
    clearErrors();
    *size = static_cast<uint32_t>(end);
    return true;
}

}  // namespace tavo
