/*
 * Asks the token server for the patch file's address with one POST. begin builds the server
 * address, sends the unique id as a header and the patch address as the body, and the handlers
 * check the status and collect the answer text. Callers poll isBusy, then call takeAnswer, which
 * releases the request and returns the answer without its line ending. Codes go onto the calling
 * thread's error stack, and a failed start frees the request slot.
 */
#include "GenTokenRequest.h"

#include "codes/Codes.h"
#include "http/HttpRequest.h"
#include "http/HttpResponseStatus.h"
#include "platform/ErrorStack.h"
#include "platform/SharedNames.h"

namespace tavo {

namespace {

constexpr int kStatusOkFirst = 200;
constexpr int kStatusOkLast = 299;
// The answer is an address: far longer ones are refused instead of stored.
constexpr std::size_t kMaxTokenBytes = 64 * 1024;

}  // namespace

// Releasing the slot makes isBusy false again, so a later begin is not refused as busy.
bool GenTokenRequest::failBegin(int code) {
    pushError(code);
    slot_.release();
    return false;
}

bool GenTokenRequest::begin(const TokenServer& token, const std::string& uniqueId,
                            const std::string& patchUrl) {
    if (isBusy()) {
        pushError(kErrTokenBusy);
        return false;
    }
    // Cleared before the new request so text from an earlier answer never mixes into this one.
    answer_.clear();
    HttpRequest* request = slot_.create();
    if (request == nullptr) return failBegin(kErrTokenNoRequest);
    request->setOnHeaders([this](HttpRequest&, const HttpResponseStatus& status, const HttpHeaders&) {
        return onHeaders(status);
    });
    request->setOnBodyData(
        [this](HttpRequest&, const char* data, uint32_t length) { return onBodyData(data, length); });
    const std::string url =
        token.scheme + "://" + token.server + ":" + std::to_string(token.port) + token.path;
    if (!request->open(url.c_str(), "POST")) return failBegin(kErrTokenOpenFailed);
    // Header and body are kept in members, not locals, so the pointers handed to send stay valid
    // after begin returns.
    requestHeaders_ = std::string(kUniqueIdHeader) + ": " + uniqueId;
    requestBody_ = patchUrl;
    const auto length = static_cast<uint32_t>(requestBody_.size());
    if (!request->send(requestHeaders_.c_str(), requestBody_.data(), length, length))
        return failBegin(kErrTokenSendFailed);
    return true;
}

bool GenTokenRequest::isBusy() const { return slot_.get() && slot_.get()->isBusy(); }

// A status outside 200-299 is pushed as its own code, so a 404 answer leaves 404 on the stack, and
// the false return refuses the answer.
bool GenTokenRequest::onHeaders(const HttpResponseStatus& status) {
    if (status.statusCode() < kStatusOkFirst || status.statusCode() > kStatusOkLast) {
        pushError(status.statusCode());
        return false;
    }
    return true;
}

// Checked before appending, so the text never passes 64 KiB: with 65,530 bytes held, a 10-byte
// piece gives 65,540 > 65,536 and is refused with 21014.
bool GenTokenRequest::onBodyData(const char* data, uint32_t length) {
    if (answer_.size() + length > kMaxTokenBytes) {
        pushError(kErrTokenTooLong);
        return false;
    }
    answer_.append(data, length);
    return true;
}

bool GenTokenRequest::takeAnswer(std::string& token) {
    HttpRequest* request = slot_.get();
    // No request means begin was never called or the answer was already taken; this returns false
    // without a code.
    if (request == nullptr) return false;
    if (request->isBusy()) {
        pushError(kErrTokenBusy);
        return false;
    }
    bool succeeded = false;
    const bool finished = request->getResult(succeeded);
    // Released before the outcome is examined, so every path past here leaves the request freed
    // and a second call takes the null branch above.
    slot_.release();
    if (!finished) return false;
    if (!succeeded) {
        // A cancel thus ends with an empty stack rather than with the cancel code.
        if (containsError(kErrHttpCancelled)) clearErrors();
        return false;
    }
    token = answer_;
    // Removes one trailing "\n" and then one "\r": "addr\r\n" and "addr\n" both become "addr".
    if (!token.empty() && token.back() == '\n') token.pop_back();
    if (!token.empty() && token.back() == '\r') token.pop_back();
    return true;
}

}  // namespace tavo
