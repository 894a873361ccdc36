/*
 * Confines file operations to one directory. open keeps a handle to that directory and records its
 * resolved final path, and each later operation first builds a system path through Resolver before
 * it touches the disk. Resolver refuses text that leads out by itself. It then checks each
 * existing prefix for reparse points whose targets, compared by final path, fall outside the
 * resolved root. An operation that finds a path leading out calls refuse, so refused tells a
 * refusal apart from a system error. Removal and listing act on a link as an entry, while kind and
 * walkDirectory classify a link by its target.
 */
#include "ConfinedRoot.h"

#include <windows.h>

#include <memory>

#include "ConfinedRootResolver.h"
#include "ErrorStack.h"
#include "WidePath.h"

namespace tavo {

namespace {

constexpr wchar_t kSeparator = L'\\';
// Handles of folders and links are opened for their attributes only and
// never stand in anyone's way.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Lets unique_ptr close a handle at scope exit; unique_ptr never passes null to the deleter, so
// openFollowing turns INVALID_HANDLE_VALUE into null first.
struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Search handles need FindClose; INVALID_HANDLE_VALUE is not null, so callers release a failed
// search before this deleter could run on it.
struct FindCloser {
    void operator()(HANDLE h) const { FindClose(h); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

// Opens what `path` names after its links, or null.
Handle openFollowing(const std::wstring& path) {
    // Access 0 asks for attributes only, FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a
    // folder, and without FILE_FLAG_OPEN_REPARSE_POINT the system follows links to their target.
    HANDLE h =
        CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

bool isLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool isDirectory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Some systems drop trailing dots and spaces of a name: a name made only of
// them (other than ".") could mean the parent.
bool climbsUp(const std::wstring& component) {
    // An empty component and "." stay in place. For example "..", "...", ". ." and " " all count
    // as climbing, while "a." does not because it holds another character.
    if (component.empty() || component == L".") return false;
    return component.find_first_not_of(L". ") == std::wstring::npos;
}

bool isDotEntry(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

std::string joined(const std::string& directory, const std::string& name) {
    // An empty directory means the root itself, so names there get no leading '/'.
    return directory.empty() ? name : directory + "/" + name;
}

// The relative text without separators at either end, '/' separated.
std::string trimmedRelative(const std::string& relative) {
    std::string text = relative;
    normalizeSeparators(text, '/');
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

// GetFinalPathNameByHandleW returns the length without the NUL when the path fits, or the size it
// needs when it does not. The loop grows the buffer to that size and asks again.
std::wstring finalPathOf(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // Zero is a failure whose reason stays in GetLastError, which open reads and reports.
        if (length == 0) return {};
        // A result shorter than the buffer fits: 40 characters in 260 slots cut the string to 40.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

// ---- Resolver --------------------------------------------------------------

bool ConfinedRoot::Resolver::systemPath(const std::string& relative, std::wstring& out) const {
    const std::wstring wide = widePath(relative);
    // A leading backslash starts at the drive's root or a network share, so it leads out.
    if (!wide.empty() && wide[0] == kSeparator) return false;
    std::wstring component;
    for (wchar_t c : wide) {
        // Any colon is refused, covering drive letters such as "C:" and data streams such as
        // "f:s".
        if (c == L':') return false;
        if (c == kSeparator) {
            // Each component is judged when its separator is reached; the final one, which has no
            // separator after it, is judged after the loop.
            if (climbsUp(component)) return false;
            component.clear();
        } else {
            component += c;
        }
    }
    if (climbsUp(component)) return false;
    // The join uses the root as opened (path_); the final-path checks compare against
    // resolvedPath_ instead.
    out = widePath(root_.path_);
    if (!wide.empty()) {
        if (out.back() != kSeparator) out += kSeparator;
        out += wide;
    }
    while (out.size() > 1 && out.back() == kSeparator && out[out.size() - 2] != L':') out.pop_back();
    return true;
}

bool ConfinedRoot::Resolver::isBeneath(const std::wstring& finalPath) const {
    const std::wstring root = wideText(root_.resolvedPath_);
    // A closed root has an empty resolved path and matches nothing.
    if (root.empty() || finalPath.size() < root.size()) return false;
    const bool samePrefix =
        CompareStringOrdinal(finalPath.c_str(), static_cast<int>(root.size()), root.c_str(),
                             static_cast<int>(root.size()), TRUE) == CSTR_EQUAL;
    // The prefix must end at a separator. With root \\?\C:\r, both \\?\C:\r and \\?\C:\r\x pass
    // but \\?\C:\rx fails. A root already ending in a separator needs no boundary.
    return samePrefix && (finalPath.size() == root.size() || finalPath[root.size()] == kSeparator ||
                          root.back() == kSeparator);
}

bool ConfinedRoot::Resolver::holdsBeneath(HANDLE handle) const { return isBeneath(finalPathOf(handle)); }

// A missing component ends the check: nothing below it exists to lead out.
bool ConfinedRoot::Resolver::componentStays(const std::wstring& path, bool last) const {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    // A plain folder on the way cannot lead out. Only the last component, when it is not a folder,
    // gets its target checked.
    if (!isLink(attributes)) {
        // A link to a file need not show as one (Wine shows the file).
        return !last || isDirectory(attributes) || !isLinkLeadingOut(path);
    }
    // With Links::Refused any reparse point on the way refuses, wherever it leads.
    if (root_.links_ == Links::Refused) return false;
    // A link that leads nowhere could still create its target outside.
    const Handle target = openFollowing(path);
    // The final path of the opened target is compared, so a chain of links counts by where it
    // ends.
    return target && holdsBeneath(target.get());
}

// A link to a file need not show as one (Wine shows it as the file), so
// where an existing file leads decides, not its attributes.
bool ConfinedRoot::Resolver::isLinkLeadingOut(const std::wstring& path) const {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const Handle target = openFollowing(path);
    // An entry that cannot be opened leads out only when it is a link, that is, a dangling one.
    if (!target) return isLink(attributes);
    return !holdsBeneath(target.get());
}

bool ConfinedRoot::Resolver::removablePath(const std::string& relative, std::wstring& out) const {
    // Parents are checked without the last component, since removal acts on the entry itself;
    // isLinkLeadingOut then judges that last entry.
    return systemPath(relative, out) && staysBeneath(relative, false) && !isLinkLeadingOut(out);
}

bool ConfinedRoot::Resolver::staysBeneath(const std::string& relative, bool includingLast) const {
    std::wstring full;
    if (!systemPath(relative, full)) return false;
    std::wstring base;
    // base is the root's own system path, so only prefixes beyond it are walked.
    systemPath("", base);
    // Each prefix longer than the root, up to the last component if asked.
    std::size_t at = base.size();
    while (at < full.size()) {
        // With root C:\r and relative a\b\c, the prefixes are C:\r\a and C:\r\a\b, plus C:\r\a\b\c
        // when includingLast. Searching from at+1 steps past the separator just used.
        std::size_t end = full.find(kSeparator, at + 1);
        if (end == std::wstring::npos) {
            if (!includingLast) break;
            end = full.size();
        }
        const std::wstring prefix = full.substr(0, end);
        // The first missing prefix ends the walk as staying.
        if (GetFileAttributesW(prefix.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
        // end == full.size() tells componentStays that this prefix is the last component.
        if (!componentStays(prefix, end == full.size())) return false;
        at = end;
    }
    return true;
}

// ---- ConfinedRoot -----------------------------------------------------------

ConfinedRoot::ConfinedRoot(int refusalCode, Links links) : refusalCode_(refusalCode), links_(links) {}

// Releases the directory handle kept since open.
ConfinedRoot::~ConfinedRoot() { close(); }

bool ConfinedRoot::open(const std::string& path) {
    // Closing first releases any earlier root before the new one is opened.
    close();
    path_ = path;
    normalizeSeparators(path_, '/');
    while (path_.size() > 1 && path_.back() == '/' && path_[path_.size() - 2] != ':') path_.pop_back();
    HANDLE h = CreateFileW(widePath(path_).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        resetWin32Error(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A file instead of a folder is reported as ERROR_DIRECTORY.
    if (!GetFileInformationByHandle(h, &info) || !isDirectory(info.dwFileAttributes)) {
        CloseHandle(h);
        resetWin32Error(ERROR_DIRECTORY);
        return false;
    }
    const std::wstring resolved = finalPathOf(h);
    if (resolved.empty()) {
        // GetLastError is read before CloseHandle can overwrite it.
        const DWORD error = GetLastError();
        CloseHandle(h);
        resetWin32Error(error);
        return false;
    }
    resolvedPath_ = utf8Of(resolved);
    // The handle is kept as an integer; close resets it to -1.
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

void ConfinedRoot::close() {
    if (isOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    // Clearing resolvedPath_ makes every isBeneath check fail until the next successful open;
    // path_ is kept.
    resolvedPath_.clear();
}

std::string ConfinedRoot::fullPath(const std::string& relative) const {
    if (relative.empty()) return path_;
    // Joins with '/' unless path_ already ends in one, as a drive root like "C:/" does. Nothing is
    // checked here.
    return path_.back() == '/' ? path_ + relative : path_ + "/" + relative;
}

// True only when the newest error on the stack is this root's refusal code.
bool ConfinedRoot::refused() const { return hasErrors() && lastError() == refusalCode_; }

void ConfinedRoot::refuse() const { resetError(refusalCode_); }

ConfinedRoot::Kind ConfinedRoot::kind(const std::string& relative) const {
    // The system's last error is saved and restored, so a query between operations leaves
    // untouched what a caller reads next.
    const DWORD savedError = GetLastError();
    const Resolver resolver(*this);
    std::wstring full;
    Kind result = Kind::Refused;
    // A closed root or any failed check leaves the result at Refused.
    if (isOpen() && resolver.systemPath(relative, full) && resolver.staysBeneath(relative, true)) {
        const DWORD attributes = GetFileAttributesW(full.c_str());
        // The attributes of a link are its own: what it leads to decides.
        const Handle target =
            attributes != INVALID_FILE_ATTRIBUTES && isLink(attributes) ? openFollowing(full) : nullptr;
        BY_HANDLE_FILE_INFORMATION info{};
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            result = Kind::Missing;
        } else if (target) {
            result = GetFileInformationByHandle(target.get(), &info) && isDirectory(info.dwFileAttributes)
                         ? Kind::Directory
                         : Kind::File;
        } else {
            result = isDirectory(attributes) ? Kind::Directory : Kind::File;
        }
    }
    SetLastError(savedError);
    return result;
}

bool ConfinedRoot::isReadOnlyFile(const std::string& relative) const {
    const Resolver resolver(*this);
    std::wstring full;
    // kind has already confirmed the path, including its last component, stays beneath the root.
    if (kind(relative) != Kind::File || !resolver.systemPath(relative, full)) return false;
    const DWORD attributes = GetFileAttributesW(full.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool ConfinedRoot::createDirectories(const std::string& relative) const {
    const Resolver resolver(*this);
    const std::string text = trimmedRelative(relative);
    // Each prefix is checked from the root before it is made, so a link met
    // on the way must stay beneath the root.
    for (std::size_t end = 0; end != std::string::npos;) {
        // For "a/b/c" the prefixes are "a", then "a/b", then "a/b/c", when find returns npos and
        // substr takes the whole text, which ends the loop.
        end = text.find('/', end + 1);
        const std::string prefix = text.substr(0, end);
        // Doubled separators give prefixes ending in '/', which are skipped. An empty text makes
        // nothing.
        if (prefix.empty() || prefix.back() == '/') continue;
        std::wstring full;
        if (!resolver.systemPath(prefix, full) || !resolver.staysBeneath(prefix, true)) {
            refuse();
            return false;
        }
        // A folder that already exists counts as made.
        if (!CreateDirectoryW(full.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            resetWin32Error(GetLastError());
            return false;
        }
    }
    // A last check including the final component catches a link that appeared among the new
    // folders.
    if (kind(relative) == Kind::Refused) {
        refuse();
        return false;
    }
    return true;
}

bool ConfinedRoot::removeDirectory(const std::string& relative) const {
    // Earlier errors are cleared, so an error on the stack afterwards is this call's.
    clearErrors();
    const Resolver resolver(*this);
    std::wstring full;
    if (!resolver.removablePath(relative, full)) {
        refuse();
        return false;
    }
    // A link in the folder's place is removed itself.
    if (trimmedRelative(relative).empty()) {  // the root itself stays
        // The root itself is never removed, and that is reported as access denied rather than as a
        // refusal.
        resetWin32Error(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!RemoveDirectoryW(full.c_str())) {
        resetWin32Error(GetLastError());
        return false;
    }
    return true;
}

bool ConfinedRoot::deleteFile(const std::string& relative, bool clearReadOnly, int retries,
                              unsigned sleepMs) const {
    const Resolver resolver(*this);
    std::wstring full;
    if (!resolver.removablePath(relative, full)) {
        refuse();
        return false;
    }
    for (;;) {
        // A link is deleted itself, never what it leads to.
        if (DeleteFileW(full.c_str())) return true;
        DWORD lastError = GetLastError();
        const DWORD attributes = GetFileAttributesW(full.c_str());
        // A missing entry or a real folder is reported as kErrDeleteMissingFile; a link to a
        // folder is still deleted as an entry.
        if (attributes == INVALID_FILE_ATTRIBUTES || (isDirectory(attributes) && !isLink(attributes))) {
            resetError(kErrDeleteMissingFile);
            return false;
        }
        if (clearReadOnly && !isDirectory(attributes) &&
            SetFileAttributesW(full.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
            if (DeleteFileW(full.c_str())) return true;
            lastError = GetLastError();
        }
        // retries counts extra rounds: 2 gives three attempts with two pauses, then the last
        // system error is reported.
        if (--retries < 0) {
            resetWin32Error(lastError);
            return false;
        }
        Sleep(sleepMs);
    }
}

std::size_t ConfinedRoot::listFiles(std::vector<std::string>& out, const std::string& directory,
                                    const std::string& pattern) const {
    out.clear();
    const Resolver resolver(*this);
    std::wstring full;
    // The folder, including a link standing in its place, must stay beneath the root, or the list
    // is empty.
    if (!resolver.systemPath(directory, full) || !resolver.staysBeneath(directory, true)) return 0;
    WIN32_FIND_DATAW entry;
    FindHandle find(FindFirstFileW((full + kSeparator + wideText(pattern)).c_str(), &entry));
    if (find.get() == INVALID_HANDLE_VALUE) {
        // Released so the deleter never calls FindClose on INVALID_HANDLE_VALUE.
        find.release();
        return 0;
    }
    const std::string base = trimmedRelative(directory);
    do {
        // A link is listed as an entry whatever it leads to.
        if (isDotEntry(entry.cFileName) ||
            (isDirectory(entry.dwFileAttributes) && !isLink(entry.dwFileAttributes)))
            continue;
        // Names are joined to the trimmed relative folder, so results stay relative to the root,
        // such as "sub/a.txt".
        out.push_back(joined(base, utf8Of(entry.cFileName)));
    } while (FindNextFileW(find.get(), &entry));
    return out.size();
}

uint32_t ConfinedRoot::walkDirectory(const std::string& directory, DirectoryVisitor& visitor,
                                     bool followLast) const {
    clearErrors();
    uint32_t count = 0;
    const Resolver resolver(*this);
    std::wstring full;
    if (!resolver.systemPath(directory, full) || !resolver.staysBeneath(directory, followLast)) return count;
    // Without followLast, a link standing as the walked folder is not entered and the count stays
    // 0. The root itself is exempt.
    if (!followLast && !trimmedRelative(directory).empty()) {
        const DWORD attributes = GetFileAttributesW(full.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && isLink(attributes)) return count;
    }
    WIN32_FIND_DATAW entry;
    FindHandle find(FindFirstFileW((full + kSeparator + L'*').c_str(), &entry));
    if (find.get() == INVALID_HANDLE_VALUE) {
        find.release();
        return count;
    }
    const std::string base = trimmedRelative(directory);
    do {
        if (isDotEntry(entry.cFileName)) continue;
        const std::string path = joined(base, utf8Of(entry.cFileName));
        // A link is reported by what it leads to, so the visitor removes it
        // as an entry where it would have removed a folder.
        bool asDirectory = isDirectory(entry.dwFileAttributes);
        if (isLink(entry.dwFileAttributes)) {
            const Handle target = openFollowing(full + kSeparator + entry.cFileName);
            BY_HANDLE_FILE_INFORMATION info{};
            asDirectory = target && GetFileInformationByHandle(target.get(), &info) &&
                          isDirectory(info.dwFileAttributes);
        }
        // The visitor gets the root-relative path and the running count, and returning false stops
        // the walk.
        const bool keepGoing = asDirectory ? visitor.onDirectory(path, count) : visitor.onFile(path, count);
        if (!keepGoing) break;
        // Errors left by a visit that lets the walk go on are dropped. After a stop they stay for
        // the caller.
        clearErrors();
    } while (FindNextFileW(find.get(), &entry));
    return count;
}

}  // namespace tavo
