// The Documents folder on Windows: the user's Documents known folder.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "core/DocumentsFolder.h"
#include "platform/windows/WidePath.h"

namespace zanth {

std::string documentsFolder() {
    wchar_t* path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path) == S_OK) folder = tavo::utf8Of(path);
    CoTaskMemFree(path);
    return folder;
}

}  // namespace zanth
