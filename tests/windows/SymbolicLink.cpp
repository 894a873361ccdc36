/*
 * Makes and removes symbolic links for the tests, choosing a route at each call. When kernel32
 * exports wine_get_unix_file_name, both paths are mapped to host paths and the host's /bin/ln or
 * /bin/rm is started as a process. Otherwise CreateSymbolicLinkW, RemoveDirectoryW or DeleteFileW
 * act directly. The host process cannot be waited on, so runHost polls a check on the Windows side
 * (the link appearing or vanishing) every 5 ms for up to 5 s. A failed make returns false with a
 * reason text, while removal reports nothing.
 */
#include "SymbolicLink.h"

#include <windows.h>

#include <functional>
#include <string>

#include "platform/windows/WidePath.h"

namespace tavotest {

namespace {

using UnixFileName = char*(CDECL*)(const wchar_t*);

// Upper bound on how long runHost polls for a command's effect; with kPollMs at 5 that is at most
// about a thousand checks.
constexpr ULONGLONG kLinkPatienceMs = 5000;
constexpr DWORD kPollMs = 5;

// Wine's own export that maps a Windows path to the host's; null on Windows.
UnixFileName wineUnixFileName() {
    return reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// Maps a Windows path to the host's through the Wine export, copies the result and frees the
// returned buffer on the process heap; an empty string means no mapping, which callers treat as
// failure.
std::string unixPathOf(UnixFileName toUnix, const std::string& windowsPath) {
    char* name = toUnix(tavo::widePath(windowsPath).c_str());
    if (name == nullptr) return {};
    std::string path = name;
    HeapFree(GetProcessHeap(), 0, name);
    return path;
}

// Only a drive letter counts as absolute, as in "C:..."; anything else is passed to ln unmapped,
// so a relative target resolves against the link's own folder on the host.
bool isAbsolute(const std::string& path) { return path.size() > 1 && path[1] == ':'; }

// Wine starts a program of the host when given one. Its handle can be
// neither waited for nor asked for its status: `done` tells when it is.
bool runHost(const std::string& command, const std::function<bool()>& done) {
    std::wstring line = tavo::wideText(command);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    // The started process's status is never read; only `done` decides success, so a command that
    // fails keeps this loop going until the deadline and then returns false.
    const ULONGLONG deadline = GetTickCount64() + kLinkPatienceMs;
    bool finished = false;
    while (!(finished = done()) && GetTickCount64() < deadline) Sleep(kPollMs);
    // Both handles are closed whether or not `done` came true, so no handle outlives the call.
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    return finished;
}

bool exists(const std::string& path) {
    return GetFileAttributesW(tavo::widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The host's ln makes the link.
bool hostLink(UnixFileName toUnix, const std::string& target, const std::string& link, std::string& reason) {
    const std::string unixTarget = isAbsolute(target) ? unixPathOf(toUnix, target) : target;
    const std::string unixLink = unixPathOf(toUnix, link);
    // Either mapping failing stops before any process starts, with the reason naming both Windows
    // paths.
    if (unixTarget.empty() || unixLink.empty()) {
        reason = "no host path for " + target + " or " + link;
        return false;
    }
    // Success is the link becoming visible to GetFileAttributesW, which is why the target must
    // already exist.
    if (runHost("/bin/ln -s " + unixTarget + " " + unixLink, [&] { return exists(link); })) return true;
    reason = "ln made no link at " + unixLink;
    return false;
}

}  // namespace

bool makeSymbolicLink(const std::string& target, const std::string& link, bool directory,
                      std::string& reason) {
    // The export's presence selects the Wine route, and `directory` plays no part on that route.
    if (const UnixFileName toUnix = wineUnixFileName()) return hostLink(toUnix, target, link, reason);
    // The directory flag marks a link to a folder; without privilege or developer mode the call
    // fails and GetLastError's number goes into reason.
    const DWORD flags =
        (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (CreateSymbolicLinkW(tavo::widePath(link).c_str(), tavo::widePath(target).c_str(), flags)) return true;
    reason = "CreateSymbolicLinkW failed: " + std::to_string(GetLastError()) +
             " (needs developer mode or privilege)";
    return false;
}

void removeSymbolicLink(const std::string& link, bool directory) {
    if (const UnixFileName toUnix = wineUnixFileName()) {
        const std::string unixLink = unixPathOf(toUnix, link);
        // rm -f is judged by the link vanishing; a path with no host mapping is skipped silently,
        // and runHost's result is dropped.
        if (!unixLink.empty()) runHost("/bin/rm -f " + unixLink, [&] { return !exists(link); });
        return;
    }
    const std::wstring path = tavo::widePath(link);
    // The link is removed as an entry in its own right and not recursively, so what it names is
    // left intact.
    if (directory) {
        RemoveDirectoryW(path.c_str());
    } else {
        DeleteFileW(path.c_str());
    }
}

}  // namespace tavotest
