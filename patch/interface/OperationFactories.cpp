/*
 * Chooses the game or boot variant of a worker by the session's repository kind and hands it the
 * session's HTTP session; every kind other than Game gets the boot variant.
 */
#include "OperationFactories.h"

#include "PatchSession.h"

namespace tavo {

std::unique_ptr<VersionCheckWorker> createVersionCheckWorker(PatchSession& session) {
    if (session.kind() == RepositoryKind::Game) return createGameVersionCheck(session.httpSession());
    return createBootVersionCheck(session.httpSession());
}

std::unique_ptr<DownloadWorker> createDownloadWorker(PatchSession& session) {
    if (session.kind() == RepositoryKind::Game) return createGameDownload(session.httpSession());
    return createBootDownload(session.httpSession());
}

}  // namespace tavo
