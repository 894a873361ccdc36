/*
 * Runs one version-check exchange for each begin. begin resets the state, creates a request from
 * the session and attaches handlers that fill answer_ and body_; the variant then builds the URL
 * and sends. Callers poll isBusy, then call getResponse, which releases the request. It then
 * either turns the collected headers and body into results or adjusts the error stack to explain
 * the failure. Every failure returns false, with codes from the variant's VersionCheckCodes pushed
 * through ErrorStack.
 */
#include "VersionCheck.h"

#include <new>

#include "MultipartPatchList.h"
#include "codes/Codes.h"
#include "http/HttpRequest.h"
#include "http/HttpSession.h"
#include "platform/ErrorStack.h"

namespace tavo {

VersionCheck::VersionCheck(HttpSession* http, const VersionCheckCodes& codes, const AnswerRules& rules)
    : http_(http), codes_(codes), rules_(rules) {}

// A request still in flight is cancelled and left to the session to delete;
// its handlers are detached first, so none runs into this object afterwards.
VersionCheck::~VersionCheck() { releaseRequest(); }

// Also called when there is no request; resetting request_ makes repeated calls harmless.
void VersionCheck::releaseRequest() {
    if (request_ && http_) http_->releaseRequest(request_);
    request_ = nullptr;
}

bool VersionCheck::beginFailed(int code) {
    pushError(code);
    releaseRequest();
    return false;
}

bool VersionCheck::begin(const VersionCheckParams& params, const std::string& startArgument) {
    clearErrors();
    // Checked before params_ and the request are replaced, so a running exchange keeps its state.
    if (request_ && request_->isBusy()) {
        pushError(codes_.requestBusy);
        return false;
    }
    params_ = params;
    releaseRequest();
    body_.clear();
    // Reset here because readAnswerHeaders overwrites only the fields whose headers arrive.
    answer_ = AnswerFields{std::string(), kModuleUnknown, std::string()};

    if (http_ == nullptr) {
        // Two codes are pushed: the session code below the variant's noRequest.
        pushError(kErrHttpSessionNotOpen);
        return beginFailed(codes_.noRequest);
    }
    request_ = http_->createRequest();
    if (request_ == nullptr) return beginFailed(codes_.noRequest);
    // The handlers are attached before open and send, so they are in place before anything is
    // sent.
    request_->setOnHeaders([this](HttpRequest&, const HttpResponseStatus& status,
                                  const HttpHeaders& headers) { return onHeaders(status, headers); });
    request_->setOnBodyData(
        [this](HttpRequest&, const char* data, uint32_t length) { return onBodyData(data, length); });
    const std::string url = buildUrl(startArgument);
    if (!request_->open(url.c_str(), method())) return beginFailed(codes_.openFailed);
    if (!sendRequest(*request_)) return beginFailed(codes_.sendFailed);
    return true;
}

bool VersionCheck::isBusy() { return request_ && request_->isBusy(); }

void VersionCheck::cancel() {
    if (request_) request_->cancel();
}

bool VersionCheck::onHeaders(const HttpResponseStatus& status, const HttpHeaders& headers) {
    return readAnswerHeaders(rules_, status, headers, answer_);
}

bool VersionCheck::onBodyData(const char* data, uint32_t length) {
    // Checked before appending, so body_ never grows past kMaxAnswerBodyBytes; a failed allocation
    // is reported with the same code.
    if (body_.size() + length > kMaxAnswerBodyBytes) {
        pushError(kErrAnswerBodyTooLarge);
        return false;
    }
    try {
        body_.append(data, length);
    } catch (const std::bad_alloc&) {
        pushError(kErrAnswerBodyTooLarge);
        return false;
    }
    return true;
}

bool VersionCheck::getResponse(VersionCheckResults& results) {
    if (request_ == nullptr || request_->isBusy()) {
        pushError(codes_.requestBusy);
        return false;
    }
    bool succeeded = false;
    // The return says whether the exchange finished, and succeeded says how. The request is
    // released either way, so a second getResponse finds no request and pushes requestBusy.
    const bool finished = request_->getResult(succeeded);
    releaseRequest();
    if (!finished) return false;
    return succeeded ? acceptAnswer(results) : explainFailure();
}

bool VersionCheck::acceptAnswer(VersionCheckResults& results) {
    // Copied even when the body is empty.
    if (rules_.readsUniqueId) results.uniqueId = answer_.uniqueId;
    // An empty answer means the installation is up to date.
    if (body_.empty()) return true;
    // The boot variant pushes its noBoundary code and then parseFailed; the game variant, with
    // noBoundary 0, pushes only parseFailed.
    if (answer_.boundary.empty()) {
        if (codes_.noBoundary != 0) pushError(codes_.noBoundary);
        pushError(codes_.parseFailed);
        return false;
    }
    // Set only when a body with a boundary came; results.patchList is appended to, not cleared.
    results.moduleKind = answer_.moduleKind;
    if (!parseMultipartPatchList(body_, answer_.boundary, results.patchList)) {
        pushError(codes_.parseFailed);
        return false;
    }
    return true;
}

// The exchange's codes are on this thread's stack now.
bool VersionCheck::explainFailure() {
    // A cancelled exchange is not reported: the stack is emptied and false stands alone. A timeout
    // adds the variant's code on top. A CIS exception has its top entry dropped and replaced by
    // cisFailure.
    if (containsError(kErrHttpCancelled)) {
        clearErrors();
    } else if (containsError(kErrTimeout)) {
        pushError(codes_.timeout);
    } else if (codes_.cisFailure != 0 && containsError(kErrCisException)) {
        popError();
        pushError(codes_.cisFailure);
    }
    return false;
}

}  // namespace tavo
