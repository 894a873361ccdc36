// The version check as a session drives it: begin, poll, then take the
// answer's yield into the session's results.
#pragma once

#include <memory>
#include <string>

#include "VersionCheckRecords.h"

namespace tavo {

class HttpSession;

class VersionCheckWorker {
public:
    virtual ~VersionCheckWorker() = default;
    // The parameters are read here only. Game kind: `startArgument` is the
    // session id; boot kind: an empty text.
    virtual bool begin(const VersionCheckParams& params, const std::string& startArgument) = 0;
    virtual bool isBusy() = 0;
    // Sets the unique id (game kind) and the module kind, and appends the
    // patch list, as far as the answer got before it failed.
    virtual bool getResponse(VersionCheckResults& results) = 0;
    virtual void cancel() = 0;
};

// `http` is null when the session's HTTP client could not be set up.
std::unique_ptr<VersionCheckWorker> createGameVersionCheck(HttpSession* http);
std::unique_ptr<VersionCheckWorker> createBootVersionCheck(HttpSession* http);

}  // namespace tavo
