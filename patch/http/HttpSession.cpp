/*
 * Owns the service session handle and every request made through it, keeping them in two lists.
 * Live requests sit in active_. Released requests that are still in flight, or whose handlers are
 * running, move to closing_. pump() delivers each sent request's queued events and deletes
 * released requests once they go idle. waitForEvents() sleeps until posted_ moves past pumpedFrom_
 * or wake() is called.
 */
#include "HttpSession.h"

#include <chrono>

#include <algorithm>
#include <utility>

#include "codes/Codes.h"
#include "HttpRequest.h"
#include "platform/ErrorStack.h"
#include "platform/WorkerThread.h"

namespace tavo {

HttpSession::HttpSession() = default;

HttpSession::~HttpSession() { close(); }

bool HttpSession::open(const char* userAgent) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (handle_) {
        resetError(kErrHttpSessionAlreadyOpen);
        return false;
    }
    userAgent_ = userAgent ? userAgent : "";
    handle_ = httpOpen(userAgent_.c_str());
    return handle_ != nullptr;
}

bool HttpSession::isOpen() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return handle_ != nullptr;
}

HttpRequest* HttpSession::createRequest() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!handle_) {
        resetError(kErrHttpSessionNotOpen);
        return nullptr;
    }
    active_.push_back(std::unique_ptr<HttpRequest>(new HttpRequest(*this)));
    return active_.back().get();
}

void HttpSession::releaseRequest(HttpRequest*& request) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = std::find_if(active_.begin(), active_.end(),
                           [request](const auto& owned) { return owned.get() == request; });
    // A null or unknown pointer returns here and leaves the caller's pointer as it is.
    if (!request || it == active_.end()) return;
    std::unique_ptr<HttpRequest> owned = std::move(*it);
    active_.erase(it);
    request = nullptr;
    owned->close();
    // The owner has let go: handlers that point into it must not run again.
    owned->detachHandlers();
    // The request is kept while the service still owes its handle-closing notification, or while
    // this pump is inside its handlers; otherwise it is destroyed when `owned` goes out of scope.
    if (owned->state() != HttpRequest::Closed || owned.get() == inProcess_)
        closing_.push_back(std::move(owned));
}

bool HttpSession::isListed(const HttpRequest* request) const {
    auto same = [request](const auto& owned) { return owned.get() == request; };
    return std::any_of(active_.begin(), active_.end(), same) ||
           std::any_of(closing_.begin(), closing_.end(), same);
}

// Handlers may create or release requests meanwhile, so the list is copied
// and each request is looked up again before it runs.
int HttpSession::pumpList(const RequestList& list) {
    std::vector<HttpRequest*> snapshot;
    for (const auto& owned : list)
        if (owned->wasSent()) snapshot.push_back(owned.get());
    int processed = 0;
    for (HttpRequest* request : snapshot) {
        // A handler of an earlier request may have released and deleted this one.
        if (!isListed(request)) continue;
        inProcess_ = request;
        if (request->processEvents()) ++processed;
        inProcess_ = nullptr;
    }
    return processed;
}

void HttpSession::deleteIdleClosing() {
    for (std::size_t i = 0; i < closing_.size();) {
        // Busy requests stay. Idle ones are removed without advancing i, because erasing shifts
        // the next entry into slot i.
        if (closing_[i]->isBusy()) {
            ++i;
            continue;
        }
        std::unique_ptr<HttpRequest> owned = std::move(closing_[i]);
        closing_.erase(closing_.begin() + static_cast<std::ptrdiff_t>(i));
        owned->close();
    }
}

bool HttpSession::pump() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The count is taken before any handler runs, so events posted during this pump make the next
    // wait return at once.
    pumpedFrom_.store(posted_.load());
    int processed = pumpList(active_);
    processed += pumpList(closing_);
    if (!closing_.empty()) deleteIdleClosing();
    clearErrors();
    return processed > 0;
}

void HttpSession::eventPosted() {
    posted_.fetch_add(1);
    // Skipping the mutex when no one waits loses nothing: the wait's predicate compares the
    // counters, so a post made just before waiting_ is set is still seen.
    if (!waiting_.load()) return;
    std::lock_guard<std::mutex> guard(wakeMutex_);
    wake_.notify_one();
}

bool HttpSession::eventsSincePump(void* self) {
    auto* session = static_cast<HttpSession*>(self);
    // For example, with posted_ at 5 and pumpedFrom_ at 3, two events have arrived since the last
    // pump began, so this returns true.
    return session->posted_.load() != session->pumpedFrom_.load() || session->wakeRequested_.load();
}

void HttpSession::waitForEvents(unsigned ms) {
    HttpHandle handle;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        handle = handle_;
    }
    bool waited = false;
    if (handle) {
        waitingOn_.store(handle);
        // A service that cannot wait on this thread returns false, and the condition variable
        // below does the waiting instead.
        waited = httpWaitForNews(handle, ms, &HttpSession::eventsSincePump, this);
        waitingOn_.store(nullptr);
    }
    if (!waited) {
        std::unique_lock<std::mutex> lock(wakeMutex_);
        waiting_.store(true);
        wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return eventsSincePump(this); });
        waiting_.store(false);
    }
    // Clearing the request lets the next wait block again.
    wakeRequested_.store(false);
}

void HttpSession::wake() {
    wakeRequested_.store(true);
    {
        std::lock_guard<std::mutex> guard(wakeMutex_);
        wake_.notify_one();
    }
    if (HttpHandle handle = waitingOn_.load()) httpWakeWaiter(handle);
}

bool HttpSession::hasRequestsInFlight() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Released requests count as in flight however far along they are.
    return !closing_.empty() || std::any_of(active_.begin(), active_.end(), [](const auto& owned) {
               return owned->wasSent() && owned->isBusy();
           });
}

void HttpSession::close() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!handle_) return;
    // Each releaseRequest removes the last entry, so the loop ends.
    while (!active_.empty()) {
        HttpRequest* request = active_.back().get();
        releaseRequest(request);
    }
    while (!closing_.empty())
        if (!pump()) sleepMs(1);
    httpCloseHandle(std::exchange(handle_, nullptr));
}

}  // namespace tavo
