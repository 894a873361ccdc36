/*
 * The boot variant of VersionCheck builds its URL from the base address and a "time" query holding
 * utcHourStamp of the current time, and sends a request with no body. Its codes have a separate
 * missing-boundary code but no CIS failure (0).
 */
#include "BootVersionCheck.h"

#include <ctime>

#include "HourStamp.h"
#include "codes/Codes.h"
#include "VersionCheckUrl.h"
#include "http/HttpRequest.h"

namespace tavo {

namespace {
constexpr VersionCheckCodes kBootCodes{
    kErrBootRequestBusy, kErrBootNoRequest, kErrBootOpenFailed, kErrBootSendFailed,
    kErrBootParseFailed, kErrBootTimeout,   kErrBootNoBoundary, 0,
};
// The unique-id header and the "CIS Exception" name are not read; a 4xx status other than 400
// pushes kErrBootClientError.
constexpr AnswerRules kBootRules{kErrBootClientError, false, false};
}  // namespace

BootVersionCheck::BootVersionCheck(HttpSession* http) : VersionCheck(http, kBootCodes, kBootRules) {}

std::string BootVersionCheck::buildUrl(const std::string&) const {
    return versionCheckBaseUrl(params()) + "?time=" + utcHourStamp(std::time(nullptr));
}

// No extra headers and no body: null pointers with zero lengths.
bool BootVersionCheck::sendRequest(HttpRequest& request) { return request.send(nullptr, nullptr, 0, 0); }

}  // namespace tavo
