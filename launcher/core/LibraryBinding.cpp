/*
 * Loads the patch library and resolves its 21 exports into a PatchLibraryFunctions table. load
 * first releases any earlier library, then resolves each name of kExports in order. The first
 * missing export closes the new module and fails the load, leaving the binding empty. Only a
 * complete table is stored, together with its module. unload clears the table before closing the
 * module, so no stored address outlives it.
 */
#include "core/LibraryBinding.h"

#include "core/DebugTrace.h"
#include "core/LibraryModule.h"

namespace zanth {

namespace {

// Stores a resolved address in its typed slot.
template <auto Member>
void assign(PatchLibraryFunctions& f, void* address) {
    using Pointer = std::remove_reference_t<decltype(f.*Member)>;
    // The member's own type gives the function pointer type, so each export is cast to exactly the
    // signature its slot declares.
    f.*Member = reinterpret_cast<Pointer>(address);
}

// One entry: the export's name and the function that stores its address in the matching member.
struct ExportSlot {
    const char* name;
    void (*assign)(PatchLibraryFunctions&, void*);
};

using F = PatchLibraryFunctions;
// Resolution order of the exports.
constexpr ExportSlot kExports[] = {
    {"tavoPatchGetVersion", assign<&F::getVersion>},
    {"tavoPatchInitialize", assign<&F::initialize>},
    {"tavoPatchVersionCheckStart", assign<&F::versionCheckStart>},
    {"tavoPatchVersionCheckIsBusy", assign<&F::versionCheckIsBusy>},
    {"tavoPatchVersionCheckCancel", assign<&F::versionCheckCancel>},
    {"tavoPatchVersionCheckGetResponse", assign<&F::versionCheckGetResponse>},
    {"tavoPatchGetPatchElement", assign<&F::getPatchElement>},
    {"tavoPatchGetNumOfPatch", assign<&F::getNumOfPatch>},
    {"tavoPatchDownloadStart", assign<&F::downloadStart>},
    {"tavoPatchDownloadIsBusy", assign<&F::downloadIsBusy>},
    {"tavoPatchDownloadCancel", assign<&F::downloadCancel>},
    {"tavoPatchDownloadGetResponse", assign<&F::downloadGetResponse>},
    {"tavoPatchInstallStart", assign<&F::installStart>},
    {"tavoPatchInstallIsBusy", assign<&F::installIsBusy>},
    {"tavoPatchInstallCancel", assign<&F::installCancel>},
    {"tavoPatchInstallGetResponse", assign<&F::installGetResponse>},
    {"tavoPatchGetErrorCodes", assign<&F::getErrorCodes>},
    {"tavoPatchFinalize", assign<&F::finalize>},
    {"tavoPatchGetFileHashString", assign<&F::getFileHashString>},
    {"tavoPatchSetVersionName", assign<&F::setVersionName>},
    {"tavoPatchGetVersionName", assign<&F::getVersionName>},
};
// Adding or removing an entry without changing this count fails to compile.
static_assert(std::size(kExports) == 21);

}  // namespace

LibraryBinding::~LibraryBinding() { unload(); }

void LibraryBinding::unload() {
    // Cleared before the module closes, so no address points into an unloaded library.
    functions_ = PatchLibraryFunctions{};
    if (module_ != nullptr) closeModule(module_);
    module_ = nullptr;
}

int LibraryBinding::load(const std::string& path) {
    // A failed load therefore leaves the binding empty rather than holding the old library.
    unload();
    DebugTrace("LoadFunctionAddresses(dllPath=%s)\n", path.c_str());
    ModuleFailure failure;
    void* module = openModule(path, failure);
    if (module == nullptr) {
        DebugTrace("Load Patch Dll failed. dllpath=%s, lasterror=%d \r\n", path.c_str(), failure.error);
        DebugTrace("[Error] %s\n", failure.reason.c_str());
        // Every failure returns -1; success returns 0.
        return -1;
    }

    // Filled locally so that a partial resolution never reaches functions_.
    PatchLibraryFunctions functions;
    for (const ExportSlot& slot : kExports) {
        void* address = symbolOf(module, slot.name);
        if (address == nullptr) {
            DebugTrace("load patch dll function error, Failed to Get %s Address", slot.name);
            // Closed here because module_ is still null, so neither unload nor the destructor
            // would see this module.
            closeModule(module);
            return -1;
        }
        slot.assign(functions, address);
    }

    DebugTrace("patch dll path = %s", path.c_str());
    module_ = module;
    functions_ = functions;
    return 0;
}

}  // namespace zanth
