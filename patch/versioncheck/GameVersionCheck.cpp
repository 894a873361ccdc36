/*
 * The game variant appends the session id given to begin to the base address and POSTs the boot
 * hash plus a newline, with a header enabling the hash check. Its rules read the unique id and
 * turn "CIS Exception" into kErrGameCisFailure, and it has no separate missing-boundary code (0).
 */
#include "GameVersionCheck.h"

#include "codes/Codes.h"
#include "VersionCheckUrl.h"
#include "http/HttpRequest.h"

namespace tavo {

namespace {
constexpr VersionCheckCodes kGameCodes{
    kErrGameRequestBusy,
    kErrGameNoRequest,
    kErrGameOpenFailed,
    kErrGameSendFailed,
    kErrGameParseFailed,
    kErrGameTimeout,
    0,
    kErrGameCisFailure,
};
constexpr AnswerRules kGameRules{kErrGameClientError, true, true};
constexpr const char* kHashCheckHeader = "X-Hash-Check: enabled\r\n";
}  // namespace

GameVersionCheck::GameVersionCheck(HttpSession* http) : VersionCheck(http, kGameCodes, kGameRules) {}

std::string GameVersionCheck::buildUrl(const std::string& sessionId) const {
    return versionCheckBaseUrl(params()) + sessionId;
}

bool GameVersionCheck::sendRequest(HttpRequest& request) {
    // A member rather than a local, because the send is given only a pointer into it; each begin
    // overwrites it.
    requestBody_ = params().bootHash + "\n";
    const auto length = static_cast<uint32_t>(requestBody_.size());
    return request.send(kHashCheckHeader, requestBody_.data(), length, length);
}

}  // namespace tavo
