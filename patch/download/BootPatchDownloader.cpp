/*
 * Runs the boot download as one PatchFileDownload: begin asks for no resume and no verification,
 * and getResponse yields the path only after a successful transfer.
 */
#include "BootPatchDownloader.h"

namespace tavo {

bool BootPatchDownloader::begin(const DownloadParams& params, const PatchFileDescription& patch) {
    return transfer_.begin(patch.url, std::string(), params.downloadDirectory, false, nullptr);
}

bool BootPatchDownloader::getResponse(std::string& patchPath) {
    bool ok = false;
    std::string path;
    if (!transfer_.getResponse(ok, path) || !ok) return false;
    patchPath = path;
    return true;
}

}  // namespace tavo
