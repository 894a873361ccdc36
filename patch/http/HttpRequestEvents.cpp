// The event side of a request: the service's notification callback posts
// events; the pump processes them and calls the handlers.
#include <algorithm>

#include "codes/Codes.h"
#include "HttpRequest.h"
#include "HttpSession.h"
#include "ServiceErrors.h"
#include "platform/ErrorStack.h"
#include "platform/WorkerThread.h"

namespace tavo {

// Runs on the service's notifying thread with the address that open registered. Each status
// becomes a queued event, a further service call, or nothing; the exchange itself is driven only
// by the pump.
void HttpRequest::notificationCallback(HttpHandle handle, uintptr_t context, uint32_t status, void* info,
                                       uint32_t infoLength) {
    auto* self = reinterpret_cast<HttpRequest*>(context);
    switch (status) {
        case kHttpNotifyHandleClosing:
            // Last touch: the owner may delete the request right after.
            self->handlesClosed_.store(true);
            break;
        case kHttpNotifyHeadersAvailable:
            self->onHeadersNotification(handle);
            break;
        case kHttpNotifyDataAvailable:
            // For data availability, info points to the count of bytes ready.
            self->onDataAvailableNotification(handle, *static_cast<const uint32_t*>(info));
            break;
        case kHttpNotifyReadComplete:
            // infoLength is the number of bytes the read placed in receiveBuffer_.
            self->postEvent({HttpEventKind::ReadComplete, infoLength, 0, 0});
            break;
        case kHttpNotifyRequestError: {
            const auto* result = static_cast<const HttpAsyncResult*>(info);
            // Errors from cancelled operations are not posted.
            if (result->error == kWinHttpOperationCancelled) break;
            self->postEvent({HttpEventKind::RequestError, 0, result->operation, result->error});
            break;
        }
        case kHttpNotifySendRequestComplete:
            self->postEvent({HttpEventKind::SendComplete});
            break;
        default:
            break;
    }
}

void HttpRequest::onHeadersNotification(HttpHandle handle) {
    uint32_t length = 0;
    // The first call, with no buffer, only fetches the length. A zero length or a failed second
    // call becomes a RequestError event.
    httpQueryRawHeaders(handle, nullptr, &length);
    std::string text(length, '\0');
    if (length == 0 || !httpQueryRawHeaders(handle, text.data(), &length)) {
        postServiceError(kHttpApiReceiveResponse);
        return;
    }
    text.resize(length);
    // The text is stored before the event is posted, so the pump finds it when it pops
    // HeadersAvailable. The availability query after that starts the body.
    headerText_ = std::move(text);
    postEvent({HttpEventKind::HeadersAvailable});
    if (!httpQueryDataAvailable(handle)) postServiceError(kHttpApiQueryDataAvailable);
}

void HttpRequest::onDataAvailableNotification(HttpHandle handle, uint32_t available) {
    if (available == 0) {
        postEvent({HttpEventKind::EndOfData});
        return;
    }
    // Reads at most one buffer's worth: with 3000 bytes available, 1024 are read. The next query
    // comes from askForData only after the pump has handled that piece, so receiveBuffer_ is not
    // overwritten while in use.
    const uint32_t piece = std::min(available, kReceiveBufferSize);
    if (!httpReadData(handle, receiveBuffer_.data(), piece)) postServiceError(kHttpApiReadData);
}

void HttpRequest::postServiceError(uint32_t operation) {
    postEvent({HttpEventKind::RequestError, 0, operation, httpLastError()});
}

// When all 257 slots are full, the poster yields until the pump frees one, then wakes the session.
void HttpRequest::postEvent(const HttpEvent& event) {
    while (!events_.push(event)) yieldThread();
    session_.eventPosted();
}

void HttpRequest::dropQueuedEvents() {
    HttpEvent dropped;
    while (events_.pop(dropped)) {
    }
}

bool HttpRequest::processEvents() {
    // Only a busy exchange is pumped. The loop stops at the first failure or once the state leaves
    // the busy range, leaving any later events queued.
    if (!isBusy()) return false;
    clearErrors();
    bool processed = false;
    HttpEvent event;
    while (events_.pop(event)) {
        processed = true;
        if (!handleEvent(event)) {
            finishWithFailure();
            break;
        }
        if (!isBusy()) break;
    }
    return processed;
}

bool HttpRequest::handleEvent(HttpEvent& event) {
    switch (event.kind) {
        case HttpEventKind::SendComplete:
            return handleSendComplete();
        case HttpEventKind::HeadersAvailable:
            return handleHeaders();
        case HttpEventKind::ReadComplete:
            return handleReadComplete(event);
        case HttpEventKind::EndOfData:
            return handleEndOfData();
        case HttpEventKind::RequestError:
            // The service's error number goes on the stack first, with the async-failure code
            // above it.
            resetWin32Error(event.error);
            pushError(kErrHttpAsyncFailed);
            return false;
        case HttpEventKind::Cancel:
            resetError(kErrHttpCancelled);
            return false;
    }
    return true;
}

bool HttpRequest::handlerFailed() {
    // A handler's own codes are kept; the generic code is added only when the handler pushed none.
    if (!hasErrors()) pushError(kErrHttpHandlerFailed);
    return false;
}

bool HttpRequest::handleSendComplete() {
    clearErrors();
    changeState(Sending, WaitingForHeaders);
    if (!httpReceiveResponse(request_)) {
        resetWin32Error(httpLastError());
        return false;
    }
    return true;
}

bool HttpRequest::handleHeaders() {
    const std::string& text = headerText_;
    if (text.empty()) {
        resetError(kErrHttpEmptyHeaders);
        return false;
    }
    if (!status_.parse(text.data(), text.size())) {
        resetError(kErrHttpBadStatusLine);
        return false;
    }
    std::size_t lineEnd = text.find("\r\n");
    // The header block starts after the status line's CR LF. For "HTTP/1.1 200 OK\r\nA:
    // 1\r\n\r\n", lineEnd is 15 and blockStart is 17.
    std::size_t blockStart = lineEnd == std::string::npos ? text.size() : lineEnd + 2;
    if (!headers_.parse(text.data() + blockStart, text.size() - blockStart)) {
        resetError(kErrHttpBadHeaderBlock);
        return false;
    }
    // The handler runs while the state is still WaitingForHeaders, so a refusal leaves it there
    // until finishWithFailure sets Finished.
    if (onHeaders_ && !detached_ && !onHeaders_(*this, status_, headers_)) return handlerFailed();
    changeState(WaitingForHeaders, ReceivingBody);
    return true;
}

bool HttpRequest::handleReadComplete(const HttpEvent& event) {
    bytesReceived_ += event.bytes;
    // The data pointer is valid only during the call, because the buffer is reused for the next
    // piece.
    if (onBodyData_ && !detached_ && !onBodyData_(*this, receiveBuffer_.data(), event.bytes))
        return handlerFailed();
    return askForData();
}

bool HttpRequest::askForData() {
    if (!httpQueryDataAvailable(request_)) {
        resetWin32Error(httpLastError());
        return false;
    }
    return true;
}

bool HttpRequest::handleEndOfData() {
    if (onComplete_ && !detached_ && !onComplete_(*this, bytesReceived_)) return handlerFailed();
    changeState(ReceivingBody, Finished);
    return true;
}

void HttpRequest::finishWithFailure() {
    // The codes are saved before the state says finished: the owner reads
    // them as soon as it sees state 6.
    copyErrors(savedErrors_);
    // Sets Finished whatever the state was, but reports a change only if it was not already
    // finished. Leftover events are then dropped so that none is handled after the end.
    int32_t old = state_.exchange(Finished);
    if (old != Finished) notifyStateChange(Finished, old);
    if (onFinish_ && !detached_) onFinish_(*this, lastError());
    dropQueuedEvents();
}

}  // namespace tavo
