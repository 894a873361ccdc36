/*
 * Callers receive the variants only as VersionCheckWorker in a unique_ptr; the session pointer is
 * passed through, and begin checks it for null.
 */
#include "BootVersionCheck.h"
#include "GameVersionCheck.h"
#include "VersionCheckWorker.h"

namespace tavo {

std::unique_ptr<VersionCheckWorker> createGameVersionCheck(HttpSession* http) {
    return std::make_unique<GameVersionCheck>(http);
}

std::unique_ptr<VersionCheckWorker> createBootVersionCheck(HttpSession* http) {
    return std::make_unique<BootVersionCheck>(http);
}

}  // namespace tavo
