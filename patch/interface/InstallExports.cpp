// Installation of a downloaded patch file into the game directory.
#include "ExportGuard.h"
#include "ResultCodes.h"
#include "SessionTable.h"
#include "platform/PathText.h"

using namespace tavo;

// Returns kResultFailed for an unknown handle before anything is stored, and kResultBadUtf8 for
// paths that fail the check.
extern "C" TAVOPATCH_API int tavoPatchInstallStart(int handle, const char* installDir,
                                                   const char* patchFilePath) {
    return exportGuard(kResultFailed, [&] {
        PatchSession* session = findSession(handle);
        if (session == nullptr) return kResultFailed;
        // Stored before they are checked, as callers have always seen it.
        session->installDirectory = installDir ? installDir : "";
        session->installPatchPath = patchFilePath ? patchFilePath : "";
        if (!isValidUtf8(installDir) || !isValidUtf8(patchFilePath)) return kResultBadUtf8;
        // start fails when this installer is already running or when another installation holds
        // the process-wide claim.
        return session->installer->start(session->installPatchPath, session->installDirectory)
                   ? kResultOk
                   : kResultFailed;
    });
}

// An unknown handle gives 0 and leaves progress untouched; otherwise the counters are read before
// the busy flag.
extern "C" TAVOPATCH_API int tavoPatchInstallIsBusy(int handle, InstallProgress* progress) {
    return exportGuard(0, [&] {
        PatchSession* session = findSession(handle);
        if (session == nullptr) return 0;
        if (progress) {
            const InstallCounters counters = session->installer->progress();
            *progress = InstallProgress{counters.completeSize, counters.totalSize};
        }
        return session->installer->isBusy() ? 1 : 0;
    });
}

extern "C" TAVOPATCH_API int tavoPatchInstallCancel(int handle) {
    return exportGuard(kResultFailed, [&] {
        PatchSession* session = findSession(handle);
        if (session == nullptr) return kResultFailed;
        // Only records a request; the worker acknowledges it while reading, and getResponse then
        // reports failure.
        session->installer->cancel();
        return kResultOk;
    });
}

extern "C" TAVOPATCH_API int tavoPatchInstallGetResponse(int handle) {
    return exportGuard(kResultFailed, [&] {
        PatchSession* session = findSession(handle);
        if (session == nullptr) return kResultFailed;
        // Ok only when the finished run kept no error codes and was not cancelled.
        return session->installer->getResponse() ? kResultOk : kResultFailed;
    });
}
