// Owner-side operations of a request: open, send, result, cancel, close.
#include "HttpRequest.h"

#include <utility>

#include "codes/Codes.h"
#include "HttpSession.h"
#include "HttpUrl.h"
#include "platform/DecimalText.h"
#include "platform/ErrorStack.h"
#include "platform/WorkerThread.h"

namespace tavo {

namespace {
// The interval at which closeHandles polls for the handle-closing notification.
constexpr unsigned kHandleClosePollMs = 10;
}  // namespace

HttpRequest::HttpRequest(HttpSession& session) : session_(session) {}

// Closing the handles first waits for the callback's last touch, because the callback reaches this
// object through a raw context pointer.
HttpRequest::~HttpRequest() {
    closeHandles();
    dropQueuedEvents();
}

void HttpRequest::setOnHeaders(HeadersHandler handler) { onHeaders_ = std::move(handler); }
void HttpRequest::setOnBodyData(BodyDataHandler handler) { onBodyData_ = std::move(handler); }
void HttpRequest::setOnComplete(CompleteHandler handler) { onComplete_ = std::move(handler); }
void HttpRequest::setOnStateChange(StateChangeHandler handler) { onStateChange_ = std::move(handler); }
void HttpRequest::setOnFinish(FinishHandler handler) { onFinish_ = std::move(handler); }

void HttpRequest::notifyStateChange(int32_t newState, int32_t oldState) {
    if (onStateChange_ && !detached_) onStateChange_(*this, newState, oldState);
}

void HttpRequest::changeState(int32_t from, int32_t to) {
    // Notifies only when the state was still from. If the pump has already moved it, for example
    // to Finished after a failure, nothing changes.
    if (state_.compare_exchange_strong(from, to)) notifyStateChange(to, from);
}

bool HttpRequest::open(const char* url, const char* method) {
    if (!url || !method) {
        pushError(kErrHttpBadArguments);
        return false;
    }
    int32_t expected = Closed;
    // Only a closed request can open, and the compare-and-swap also keeps two opens from both
    // proceeding.
    if (!state_.compare_exchange_strong(expected, Opening)) {
        resetError(kErrHttpNotClosed);
        return false;
    }
    notifyStateChange(Opening, Closed);

    // The parse result is not examined: what was recognised is tried.
    HttpUrl parts;
    parseHttpUrl(url, parts);
    // The port is narrowed to 16 bits, so 70000 would become 4464.
    const auto port = static_cast<uint16_t>(leadingDecimalInt(parts.port));
    connection_ = httpConnect(session_.serviceHandle(), parts.host.c_str(), port);
    if (!connection_) {
        resetWin32Error(httpLastError());
        return openFailed();
    }
    // Per-exchange fields are reset only once the connection exists, so a failed connect keeps the
    // previous values.
    url_ = url;
    method_ = method;
    bytesReceived_ = 0;
    totalLength_ = 0;
    status_.reset();
    headers_.clear();

    const bool secure = parts.scheme == "https";
    request_ = httpOpenRequest(connection_, method, parts.path.c_str(), secure);
    // The request's own address is the context the service hands back to notificationCallback.
    const auto context = reinterpret_cast<uintptr_t>(this);
    // The calls short-circuit, so the error reported comes from the first call that failed.
    bool ready = request_ && httpSetContext(request_, context) &&
                 (!secure || httpSetSecurityFlags(request_, kHttpSecurityIgnoreAll)) &&
                 httpSetStatusCallback(request_, &HttpRequest::notificationCallback, kHttpNotifyClientMask);
    if (!ready) {
        resetWin32Error(httpLastError());
        return openFailed();
    }
    // This is set only now that the callback is registered. openFailed runs while the flag is
    // still true, so its closeHandles does not wait.
    handlesClosed_.store(false);
    changeState(Opening, Opened);
    return true;
}

bool HttpRequest::openFailed() {
    closeHandles();
    changeState(Opening, Closed);
    return false;
}

bool HttpRequest::send(const char* headers, const void* data, uint32_t dataLength, uint32_t totalLength) {
    int32_t current = state_.load();
    if (current == Closed) {
        resetError(kErrHttpNeverOpened);
        return false;
    }
    int32_t expected = Opened;
    if (current != Opened || !state_.compare_exchange_strong(expected, Sending)) {
        resetError(kErrHttpBadState);
        return false;
    }
    notifyStateChange(Sending, Opened);
    // Data must be present exactly when dataLength > 0, and totalLength must be at least
    // dataLength, so (buf, 10, 4) fails. Every failure after this point returns the state from
    // Sending to Opened.
    if (totalLength < dataLength || (data && dataLength == 0) || (!data && dataLength > 0)) {
        resetError(kErrHttpBadArguments);
        changeState(Sending, Opened);
        return false;
    }
    totalLength_ = totalLength;
    // Codes from an earlier exchange must not reach the next getResult.
    savedErrors_.clear();
    sent_.store(true);
    // An empty header text is passed as none.
    const char* extra = headers && *headers ? headers : nullptr;
    if (!httpSendRequest(request_, extra, data, dataLength, totalLength, reinterpret_cast<uintptr_t>(this))) {
        resetWin32Error(httpLastError());
        changeState(Sending, Opened);
        return false;
    }
    return true;
}

bool HttpRequest::isBusy() const {
    int32_t s = state_.load();
    return s >= Sending && s <= ReceivingBody;
}

// Only a finished request has a result, and an empty savedErrors_ means success.
bool HttpRequest::getResult(bool& succeeded) {
    switch (state_.load()) {
        case Closed:
            resetError(kErrHttpNeverOpened);
            return false;
        case Opening:
        case Opened:
            resetError(kErrHttpNotSent);
            return false;
        case Finished:
            succeeded = savedErrors_.empty();
            if (!succeeded) restoreErrors(savedErrors_);
            return true;
        default:
            resetError(kErrHttpBadState);
            return false;
    }
}

// The stop travels through the queue, so events already queued are handled first. The Cancel event
// then makes handleEvent fail with the cancelled code.
void HttpRequest::cancel() {
    if (isBusy()) postEvent({HttpEventKind::Cancel});
}

// Retries when the pump changes the state between the load and the swap. A busy exchange is only
// cancelled and stays open, while Opening is waited out.
void HttpRequest::close() {
    int32_t previous;
    for (;;) {
        previous = state_.load();
        if (previous == Closed) return;
        if (previous == Finished || previous == Opened) {
            if (state_.compare_exchange_strong(previous, Closed)) break;
            continue;
        }
        if (previous >= Sending && previous <= ReceivingBody) {
            cancel();
            return;
        }
        yieldThread();  // opening is transient
    }
    notifyStateChange(Closed, previous);
    closeHandles();
    dropQueuedEvents();
    sent_.store(false);
}

void HttpRequest::closeHandles() {
    // The request handle closes before its connection, and each member is nulled as it is handed
    // over. The wait below ends when the handle-closing notification sets handlesClosed_.
    if (request_) httpCloseHandle(std::exchange(request_, nullptr));
    if (connection_) httpCloseHandle(std::exchange(connection_, nullptr));
    while (!handlesClosed_.load()) sleepMs(kHandleClosePollMs);
}

// An id with no name, or a header the response lacked, gives false and leaves value unchanged.
bool HttpRequest::getHeaderById(int index, std::string& value) const {
    const char* name = headerNameById(index);
    return name && headers_.find(name, value);
}

}  // namespace tavo
