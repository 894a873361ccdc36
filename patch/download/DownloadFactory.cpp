/*
 * Builds the worker for each download kind and hands the session pointer on unchanged; the caller
 * owns the returned worker.
 */
#include "BootPatchDownloader.h"
#include "DownloadWorker.h"
#include "HttpGamePatchDownloader.h"

namespace tavo {

std::unique_ptr<DownloadWorker> createGameDownload(HttpSession* http) {
    return std::make_unique<HttpGamePatchDownloader>(http);
}

std::unique_ptr<DownloadWorker> createBootDownload(HttpSession* http) {
    return std::make_unique<BootPatchDownloader>(http);
}

}  // namespace tavo
