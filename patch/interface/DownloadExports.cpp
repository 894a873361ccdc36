// Download of one patch file described by a PatchElement.
#include <cstring>

#include "ExportGuard.h"
#include "OperationFactories.h"
#include "ResultCodes.h"
#include "SessionTable.h"
#include "platform/ErrorStack.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"

using namespace tavo;

namespace {

// Null when the handle is unknown or when the session's current kind has no download yet.
DownloadWorker* downloadOf(int handle) {
    PatchSession* session = findSession(handle);
    return session ? session->current().downloadWorker.get() : nullptr;
}

// The caller's record need not be terminated: never read more than `limit`
// bytes of a field.
template <std::size_t N>
std::string fieldText(const char (&field)[N], std::size_t limit = N) {
    // strnlen stops at limit, so a field with no zero in its first limit bytes yields exactly
    // limit characters.
    return std::string(field, strnlen(field, limit));
}

// The address in full; the hash list up to the field's last byte, which has
// always counted as its terminator.
PatchFileDescription describePatch(const PatchElement& element) {
    PatchFileDescription patch;
    patch.url = fieldText(element.url);
    patch.patchSize = element.patchSize;
    patch.hashBlockSize = element.hashBlockSize;
    patch.hashes = fieldText(element.hashes, sizeof element.hashes - 1);
    return patch;
}

}  // namespace

extern "C" TAVOPATCH_API int tavoPatchDownloadStart(int handle, const PatchElement* element,
                                                    const char* downloadDir) {
    return exportGuard(kResultFailed, [&] {
        // The checks run in this order, so a bad directory is reported as kResultBadDownloadDir
        // even when the handle is also unknown.
        if (!isValidUtf8(downloadDir)) return kResultBadUtf8;
        if (!directoryExists(downloadDir)) return kResultBadDownloadDir;
        PatchSession* session = findSession(handle);
        if (session == nullptr || element == nullptr) return kResultFailed;

        KindState& state = session->current();
        DownloadParams params;
        params.downloadDirectory = downloadDir;
        // The token server is the version check's host; the unique id is its answer's.
        if (session->kind() == RepositoryKind::Game) {
            params.tokenServer = state.versionCheck.server;
            params.uniqueId = state.results.uniqueId;
        }
        // Assigning replaces, and so destroys, any download worker this kind held before.
        state.downloadWorker = createDownloadWorker(*session);
        return state.downloadWorker->begin(params, describePatch(*element)) ? kResultOk : kResultFailed;
    });
}

extern "C" TAVOPATCH_API int tavoPatchDownloadIsBusy(int handle, DownloadProgress* progress) {
    return exportGuard(0, [&] {
        // Unknown handles and idle workers both give 0; progress is filled whenever a worker
        // exists, whether it is busy or not.
        DownloadWorker* worker = downloadOf(handle);
        if (worker == nullptr) return 0;
        const bool busy = worker->isBusy();
        const DownloadCounters counters = worker->progress();
        if (progress) *progress = DownloadProgress{counters.already, counters.size, counters.total};
        return busy ? 1 : 0;
    });
}

extern "C" TAVOPATCH_API int tavoPatchDownloadCancel(int handle) {
    return exportGuard(kResultFailed, [&] {
        DownloadWorker* worker = downloadOf(handle);
        if (worker == nullptr) return kResultFailed;
        worker->cancel();
        return kResultOk;
    });
}

extern "C" TAVOPATCH_API int tavoPatchDownloadGetResponse(int handle, char* path, int pathSize) {
    return exportGuard(kResultFailed, [&] {
        DownloadWorker* worker = downloadOf(handle);
        std::string result;
        // A worker that reports no result fails without writing to the buffer or pushing the
        // buffer error.
        if (worker == nullptr || !worker->getResponse(result)) return kResultFailed;
        // The buffer must hold the path and its terminator: a 10-character path needs a pathSize
        // of at least 11, and a pathSize of 10 fails with kErrPathBufferTooSmall.
        if (path == nullptr || pathSize <= 0 || result.size() >= static_cast<std::size_t>(pathSize)) {
            pushError(kErrPathBufferTooSmall);
            return kResultFailed;
        }
        // size() + 1 copies the terminating zero as well.
        std::memcpy(path, result.c_str(), result.size() + 1);
        return kResultOk;
    });
}
