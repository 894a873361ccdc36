// The download of one patch file as a session drives it: begin, poll the
// counters, then take the file's path.
#pragma once

#include <memory>
#include <string>

#include "DownloadRecords.h"

namespace tavo {

class HttpSession;

class DownloadWorker {
public:
    virtual ~DownloadWorker() = default;
    // Both records are copied.
    virtual bool begin(const DownloadParams& params, const PatchFileDescription& patch) = 0;
    virtual bool isBusy() = 0;
    // True, with the downloaded file's path, once the file is complete.
    virtual bool getResponse(std::string& patchPath) = 0;
    virtual void cancel() = 0;
    virtual DownloadCounters progress() = 0;
};

// Game kind: token request, then the resumable, verified transfer on a thread
// of its own. Boot kind: the address fetched directly. `http` is null when the
// session's HTTP client could not be set up.
std::unique_ptr<DownloadWorker> createGameDownload(HttpSession* http);
std::unique_ptr<DownloadWorker> createBootDownload(HttpSession* http);

}  // namespace tavo
