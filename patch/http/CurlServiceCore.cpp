// The service thread: runs the multi handle, hands out completions and
// enforces the no-progress time-out. A client thread that waits for news
// runs the multi handle itself meanwhile; the service thread then stands by.
#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "CurlService.h"
#include "HttpTimeouts.h"
#include "ServiceErrors.h"

namespace tavo {

namespace {
// Upper bound of one wait; also the resolution of the no-progress time-out.
constexpr int kPollMs = 50;
// How long after a waiting caller last drove the service thread takes over:
// longer than the caller needs to hand a received batch to its handlers. The
// service thread looks once per poll interval, so a caller busy in a long
// handler leaves the transfers alone for that long at most.
constexpr int64_t kCallerGraceMs = 5;
}  // namespace

ServiceCore::ServiceCore(std::string userAgent) : userAgent_(std::move(userAgent)) {}

// stop joins the service thread first, so multi_ is no longer driven when it is cleaned up. When
// no thread was started, the join is skipped.
ServiceCore::~ServiceCore() {
    stop();
    if (multi_) curl_multi_cleanup(multi_);
}

bool ServiceCore::start() {
    multi_ = curl_multi_init();
    if (!multi_) return false;
    // If the thread cannot be created, multi_ stays in place and the destructor cleans it up.
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        return false;
    }
    return true;
}

void ServiceCore::stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    turn_.notify_all();
    // Cuts short a poll in progress, so the driving thread sees stopping_ without waiting out
    // kPollMs.
    if (multi_) curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
}

ServiceRequest* ServiceCore::createRequest(const std::string& host, uint16_t port, const std::string& verb,
                                           const std::string& path, bool secure) {
    auto request = std::make_unique<ServiceRequest>(*this, host, port, verb, path, secure);
    if (!request->easy()) {
        setServiceError(kWinHttpOutOfHandles);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // Checked under mutex_, after the easy handle exists, so no request enters requests_ once
    // closeAll has taken its snapshot. A refused request is freed with its unique_ptr.
    if (stopping_ || stopped_) {
        setServiceError(kWinInvalidHandle);
        return nullptr;
    }
    ServiceRequest* raw = request.get();
    requests_.emplace(raw, std::move(request));
    return raw;
}

void ServiceCore::post(CommandKind kind, ServiceRequest* request) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        commands_.push_back({kind, request});
    }
    // Commands run only on the driving thread; the wakeup ends its poll so they run at once.
    curl_multi_wakeup(multi_);
}

// dirty_ is a driving-thread list. The request's own mark keeps it from being queued twice before
// deliverDirty runs.
void ServiceCore::markDirty(ServiceRequest* request) {
    if (request->markDirty()) dirty_.push_back(request);
}

// Each round waits for its turn, then drives one pass and polls for up to kPollMs while still
// holding driveMutex_, so a caller cannot take over in the middle of a poll. After drive reports a
// stop, every request still open is closed on this thread.
void ServiceCore::run() {
    pthread_setname_np(pthread_self(), "HttpService");
    for (;;) {
        waitForTurn();
        std::lock_guard<std::mutex> guard(driveMutex_);
        if (drive()) break;
        curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
        std::lock_guard<std::mutex> state(mutex_);
        serviceDriving_ = false;
    }
    std::lock_guard<std::mutex> guard(driveMutex_);
    closeAll();
}

void ServiceCore::waitForTurn() {
    // The service thread stands by while a caller drives and for kCallerGraceMs afterwards. For
    // example, a caller that stopped at 1000 ms holds it off until 1005 ms, and the condition is
    // rechecked at least once per kPollMs.
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_ && (callerDriving_ || serviceNowMs() - callerDroveMs_ < kCallerGraceMs))
        turn_.wait_for(lock, std::chrono::milliseconds(kPollMs));
    serviceDriving_ = true;
}

// The order matters. Commands run first, so new transfers are added before perform. Finished
// transfers are collected before time-outs are checked, and notifications go out last, once this
// pass's state is settled.
bool ServiceCore::drive() {
    bool stopping = runCommands();
    int stillRunning = 0;
    curl_multi_perform(multi_, &stillRunning);
    collectFinished();
    checkTimeouts();
    deliverDirty();
    return stopping;
}

bool ServiceCore::driveWhileWaiting(unsigned ms, bool (*ready)(void*), void* context) {
    bool wakeService;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_ || stopped_) return false;
        callerDriving_ = true;
        // If the service thread is mid-round, waking its poll makes it release driveMutex_ sooner.
        wakeService = serviceDriving_;
    }
    if (wakeService) curl_multi_wakeup(multi_);
    {
        std::lock_guard<std::mutex> guard(driveMutex_);
        // The deadline is counted after driveMutex_ is acquired, so time spent waiting for the
        // lock does not shorten the caller's ms.
        const int64_t deadline = serviceNowMs() + ms;
        for (;;) {
            // A true drive() means the core is stopping; the loop ends, but the call still returns
            // true.
            if (drive() || ready(context)) break;
            const int64_t left = deadline - serviceNowMs();
            if (left <= 0) break;
            // Never polls longer than the time left. A post or wakeWaiter ends the poll early.
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(left), nullptr);
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    callerDriving_ = false;
    // Starts the grace period that waitForTurn enforces.
    callerDroveMs_ = serviceNowMs();
    return true;
}

// Returns true once a stop was asked for and no command is left.
bool ServiceCore::runCommands() {
    std::vector<Command> commands;
    bool stopping;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Swapped out under the lock, so other threads can post while this batch runs.
        commands.swap(commands_);
        stopping = stopping_;
    }
    for (const Command& command : commands) {
        ServiceRequest* request = command.request;
        switch (command.kind) {
            case CommandKind::Start:
                if (curl_multi_add_handle(multi_, request->easy()) == CURLM_OK) {
                    running_.push_back(request);
                } else {
                    // A handle libcurl will not add finishes with CURLE_FAILED_INIT. Its pending
                    // operation then completes with an error in this pass's deliverDirty.
                    request->finished(CURLE_FAILED_INIT);
                    markDirty(request);
                }
                break;
            case CommandKind::Resume:
                request->resume();
                break;
            case CommandKind::Close:
                closeRequest(request);
                break;
        }
    }
    if (!stopping) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    // Commands posted while this batch ran get another pass before the stop is reported.
    return commands_.empty();
}

void ServiceCore::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        // Only done messages are handled, and an easy handle that is not in running_ is skipped.
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        auto it = std::find_if(running_.begin(), running_.end(),
                               [easy](ServiceRequest* r) { return r->easy() == easy; });
        if (it == running_.end()) continue;
        ServiceRequest* request = *it;
        running_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        request->finished(result);
        markDirty(request);
    }
}

void ServiceCore::checkTimeouts() {
    const int64_t now = serviceNowMs();
    // The limit is read on every pass, so a changed setting applies to transfers already running.
    const uint32_t limit = currentHttpTimeouts().noProgressMs;
    for (auto it = running_.begin(); it != running_.end();) {
        ServiceRequest* request = *it;
        if (!request->checkTimeout(now, limit)) {
            ++it;
            continue;
        }
        // A timed-out transfer leaves the multi handle and is finished as
        // CURLE_OPERATION_TIMEDOUT, the same path as a normal completion.
        it = running_.erase(it);
        curl_multi_remove_handle(multi_, request->easy());
        request->finished(CURLE_OPERATION_TIMEDOUT);
        markDirty(request);
    }
}

void ServiceCore::deliverDirty() {
    std::vector<ServiceRequest*> dirty;
    // Swapped out so deliver works on a fixed list. The mark is cleared before delivering, so news
    // arriving later queues the request again.
    dirty.swap(dirty_);
    for (ServiceRequest* request : dirty) {
        request->takeDirtyMark();
        request->deliver();
    }
}

// Detaches the easy handle before the request is freed and drops the request from dirty_, so
// deliverDirty never reaches it. HandleClosing fires while the request still exists.
void ServiceCore::closeRequest(ServiceRequest* request) {
    auto running = std::find(running_.begin(), running_.end(), request);
    if (running != running_.end()) {
        running_.erase(running);
        curl_multi_remove_handle(multi_, request->easy());
    }
    dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), request), dirty_.end());
    request->notifyClosing();
    // The request is freed when owned leaves scope, after mutex_ has been released.
    std::unique_ptr<ServiceRequest> owned;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = requests_.find(request);
        if (it != requests_.end()) {
            owned = std::move(it->second);
            requests_.erase(it);
        }
    }
}

void ServiceCore::closeAll() {
    std::vector<ServiceRequest*> open;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Set in the same locked step as the snapshot, so createRequest refuses anything later.
        stopped_ = true;
        for (auto& entry : requests_) open.push_back(entry.first);
    }
    for (ServiceRequest* request : open) closeRequest(request);
}

}  // namespace tavo
