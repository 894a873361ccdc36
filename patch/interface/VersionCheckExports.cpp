// Version check and the patch list it yields.
#include <cstring>
#include <initializer_list>

#include "ExportGuard.h"
#include "OperationFactories.h"
#include "ResultCodes.h"
#include "SessionTable.h"
#include "platform/ErrorStack.h"
#include "platform/PathText.h"

using namespace tavo;

namespace {

// The worker of the session's current repository kind. It is null both for an unknown handle and
// before any check has started on that kind, so callers treat the two cases alike.
VersionCheckWorker* versionCheckOf(PatchSession* session) {
    return session ? session->current().versionCheckWorker.get() : nullptr;
}

// Copies a text with its terminator into a fixed field; false when it does
// not fit (a cut address or hash list would silently name something else).
template <std::size_t N>
bool copyField(char (&field)[N], const std::string& text) {
    // The terminator takes one byte, so a 64-byte field holds at most 63 characters. A
    // 64-character version fails instead of being cut.
    if (text.size() >= N) return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

// Every text is checked before the session changes. The parameters are then written into the
// session itself, so they outlive this call while the worker runs.
extern "C" TAVOPATCH_API int tavoPatchVersionCheckStart(int handle, const char* server, int port,
                                                        const char* scheme, const char* platform,
                                                        const char* repository, const char* currentVersion) {
    return exportGuard(kResultFailed, [&] {
        PatchSession* session = findSession(handle);
        if (session == nullptr) return kResultFailed;
        for (const char* text : {server, scheme, platform, repository, currentVersion})
            if (!isValidUtf8(text)) return kResultBadUtf8;

        KindState& state = session->current();
        VersionCheckParams& p = state.versionCheck;
        p.scheme = scheme;
        p.server = server;
        p.port = port;
        p.pathPrefix.clear();
        p.platform = platform;
        p.pathWord = "http";
        // Only a game check carries the boot hash; a boot check sends an empty one.
        p.bootHash = session->kind() == RepositoryKind::Game ? session->bootHash : std::string();
        p.repository = repository;
        p.currentVersion = currentVersion;
        // A second check on the session would otherwise list every patch twice.
        state.results.patchList.clear();

        // Assigning the new worker destroys any previous worker of this kind.
        state.versionCheckWorker = createVersionCheckWorker(*session);
        // The session id goes to the worker only for the game kind; a boot check gets an empty
        // argument.
        const std::string argument =
            session->kind() == RepositoryKind::Game ? session->sessionId : std::string();
        return state.versionCheckWorker->begin(p, argument) ? kResultOk : kResultFailed;
    });
}

// Returns 1 or 0, never a result code. An unknown handle or a kind with no started check reads as
// idle.
extern "C" TAVOPATCH_API int tavoPatchVersionCheckIsBusy(int handle) {
    return exportGuard(0, [&] {
        VersionCheckWorker* worker = versionCheckOf(findSession(handle));
        return worker && worker->isBusy() ? 1 : 0;
    });
}

// Fails only when there is no worker. Otherwise it reports success whether or not the check had
// already finished.
extern "C" TAVOPATCH_API int tavoPatchVersionCheckCancel(int handle) {
    return exportGuard(kResultFailed, [&] {
        VersionCheckWorker* worker = versionCheckOf(findSession(handle));
        if (worker == nullptr) return kResultFailed;
        worker->cancel();
        return kResultOk;
    });
}

extern "C" TAVOPATCH_API int tavoPatchVersionCheckGetResponse(int handle) {
    return exportGuard(kResultFailed, [&] {
        PatchSession* session = findSession(handle);
        VersionCheckWorker* worker = versionCheckOf(session);
        // A non-null worker implies a non-null session, so the session is dereferenced only when
        // it exists. The results land where GetNumOfPatch and GetPatchElement read them.
        return worker && worker->getResponse(session->current().results) ? kResultOk : kResultFailed;
    });
}

extern "C" TAVOPATCH_API int tavoPatchGetNumOfPatch(int handle) {
    return exportGuard(0, [&] {
        PatchSession* session = findSession(handle);
        return session ? static_cast<int>(session->current().results.patchList.size()) : 0;
    });
}

extern "C" TAVOPATCH_API int tavoPatchGetPatchElement(int handle, PatchElement* element, int index) {
    return exportGuard(kResultFailed, [&] {
        PatchSession* session = findSession(handle);
        if (session == nullptr || element == nullptr || index < 0) return kResultFailed;
        const auto& list = session->current().results.patchList;
        if (static_cast<std::size_t>(index) >= list.size()) return kResultFailed;

        const PatchListEntry& entry = list[static_cast<std::size_t>(index)];
        // A local, zero-filled record means the caller's element is written only once every field
        // fits. A field that is too long leaves the caller's element untouched.
        PatchElement record{};
        record.patchSize = entry.patchSize;
        record.installFileSize = entry.installFileSize;
        record.extra1 = entry.extra1;
        record.extra2 = entry.extra2;
        record.hashBlockSize = entry.hashBlockSize;
        if (!copyField(record.version, entry.version) || !copyField(record.extraText, entry.extraText) ||
            !copyField(record.url, entry.url) || !copyField(record.hashes, entry.hashes)) {
            // The reason goes onto the error stack as well, since the returned code alone is the
            // generic failure.
            pushError(kErrElementFieldTooLong);
            return kResultFailed;
        }
        *element = record;
        return kResultOk;
    });
}
