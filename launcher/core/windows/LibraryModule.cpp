#include "core/LibraryModule.h"

#include <windows.h>

#include "platform/windows/WidePath.h"

namespace zanth {

// The path is a full one, so the library is loaded from there and nowhere
// else; the folders the system would search are never asked.
void* openModule(const std::string& path, ModuleFailure& failure) {
    HMODULE module = LoadLibraryW(tavo::widePath(path).c_str());
    if (module == nullptr) {
        failure.error = static_cast<int>(GetLastError());
        wchar_t* text = nullptr;
        FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(failure.error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (text != nullptr) {
            failure.reason = tavo::utf8Of(text);
            LocalFree(text);
        }
    }
    return module;
}

void* symbolOf(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace zanth
