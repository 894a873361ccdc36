/*
 * Loads, looks up and unloads shared libraries through dlopen, dlsym and dlclose; a failed load
 * records errno and dlerror's text.
 */
#include "core/LibraryModule.h"

#include <dlfcn.h>

#include <cerrno>

namespace zanth {

void* openModule(const std::string& path, ModuleFailure& failure) {
    // Cleared first so an earlier errno is not reported.
    errno = 0;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        failure.error = errno;
        const char* reason = dlerror();
        failure.reason = reason != nullptr ? reason : "";
    }
    return module;
}

void* symbolOf(void* module, const char* name) { return dlsym(module, name); }

void closeModule(void* module) { dlclose(module); }

}  // namespace zanth
