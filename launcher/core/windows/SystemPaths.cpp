// Where the running program is and how much room a volume has, on Windows.
#include <windows.h>

#include <string>

#include "core/ProgramPaths.h"
#include "platform/windows/WidePath.h"

namespace zanth {

const char kPatchLibraryFileName[] = "tavoPatch.dll";

std::string programFilePath() {
    // GetModuleFileNameW with a null module gives the running program's path. A length equal to
    // the buffer size means it was cut short, so the buffer doubles (260, 520, ...) and the call
    // repeats; 0 means failure.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return tavo::utf8Of(path);
        }
        path.resize(path.size() * 2);
    }
}

DiskSpace queryDiskSpace(const std::string& path) {
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    // On failure the default DiskSpace is returned; available is the free space open to the
    // caller, not all free space.
    if (!GetDiskFreeSpaceExW(tavo::widePath(path).c_str(), &available, &total, nullptr)) return {};
    return DiskSpace{total.QuadPart, available.QuadPart};
}

}  // namespace zanth
