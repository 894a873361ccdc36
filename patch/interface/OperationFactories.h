// The workers of a session's operations, of the kind its repository needs.
#pragma once

#include <memory>

#include "download/DownloadWorker.h"
#include "versioncheck/VersionCheckWorker.h"

namespace tavo {

class PatchSession;

std::unique_ptr<VersionCheckWorker> createVersionCheckWorker(PatchSession& session);
std::unique_ptr<DownloadWorker> createDownloadWorker(PatchSession& session);

}  // namespace tavo
