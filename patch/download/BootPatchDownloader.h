// The boot kind's download: the element's address fetched directly, without
// thread, token, resume or verification.
#pragma once

#include "DownloadWorker.h"
#include "PatchFileDownload.h"

namespace tavo {

class BootPatchDownloader : public DownloadWorker {
public:
    explicit BootPatchDownloader(HttpSession* http) : transfer_(http) {}

    bool begin(const DownloadParams& params, const PatchFileDescription& patch) override;
    bool isBusy() override { return transfer_.isBusy(); }
    bool getResponse(std::string& patchPath) override;
    void cancel() override { transfer_.cancel(); }
    DownloadCounters progress() override { return transfer_.progress(); }

private:
    PatchFileDownload transfer_;
};

}  // namespace tavo
