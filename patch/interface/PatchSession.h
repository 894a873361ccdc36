// One library session: the repository kind, the parameters and results of its
// operations, the operation workers and the session's HTTP client.
#pragma once

#include <memory>
#include <string>

#include "download/DownloadWorker.h"
#include "install/InstallWorker.h"
#include "versioncheck/VersionCheckWorker.h"

namespace tavo {

class HttpSession;
class SessionHttpClient;

enum class RepositoryKind : int { Boot = 0, Game = 1 };

// The version check's parameters and results, and the workers, of one
// repository kind. The download's token server and unique id come from here.
struct KindState {
    VersionCheckParams versionCheck;
    VersionCheckResults results;
    std::unique_ptr<VersionCheckWorker> versionCheckWorker;
    std::unique_ptr<DownloadWorker> downloadWorker;
};

class PatchSession {
public:
    explicit PatchSession(RepositoryKind kind);
    ~PatchSession();
    PatchSession(const PatchSession&) = delete;
    PatchSession& operator=(const PatchSession&) = delete;

    RepositoryKind kind() const { return kind_; }
    KindState& current() { return kind_ == RepositoryKind::Game ? game_ : boot_; }
    // Null when the session's HTTP client could not be set up.
    HttpSession* httpSession() const;

    std::string sessionId;
    std::string bootHash;
    std::string installDirectory;
    std::string installPatchPath;
    std::unique_ptr<InstallWorker> installer;  // made with the session, kept for its whole life

private:
    RepositoryKind kind_;
    KindState game_;
    KindState boot_;
    std::unique_ptr<SessionHttpClient> http_;
};

}  // namespace tavo
