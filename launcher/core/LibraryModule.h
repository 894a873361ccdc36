// Loading a shared library by path and resolving its exports by name: dlopen
// on Linux, LoadLibraryW on Windows.
#pragma once

#include <string>

namespace zanth {

struct ModuleFailure {
    int error = 0;       // errno, or the Windows error number
    std::string reason;  // the system's text, for the trace
};

// Null with `failure` filled when the library cannot be loaded.
void* openModule(const std::string& path, ModuleFailure& failure);
void* symbolOf(void* module, const char* name);
void closeModule(void* module);

}  // namespace zanth
