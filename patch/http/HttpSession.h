// One HTTP client session: the service's session handle and every request
// made through it. The session owns its requests and lends them out; the
// "HttpClientUpdater" thread pumps it. Everything here takes the session lock
// (re-entrant, so handlers running inside pump may call back in).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HttpService.h"

namespace tavo {

class HttpRequest;

class HttpSession {
public:
    HttpSession();
    ~HttpSession();  // close()
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Opens the service session with this user agent and direct connections.
    // 10021 when already open; false without a code when the service refuses.
    bool open(const char* userAgent);
    bool isOpen() const;
    // A new closed request owned by the session; null with 10014 when not open.
    HttpRequest* createRequest();
    // Closes the request and gives it back; the caller's pointer is cleared.
    // A request still in flight is cancelled and deleted by a later pump.
    // Pointers the session does not know are ignored.
    void releaseRequest(HttpRequest*& request);
    // Delivers the queued events of every sent request and deletes released
    // requests that have gone idle. True when any request processed an event.
    bool pump();
    // Waits until an event is posted to any request after the last pump
    // began, wake() is called, or `ms` pass. Any thread may post; only the
    // pump waits. The service may run its transfers on the waiting thread
    // meanwhile.
    void waitForEvents(unsigned ms);
    // Ends the pump's wait at once (any thread).
    void wake();
    // True while a sent request is busy or a released one waits to be
    // deleted: then the pump has to look again within a moment.
    bool hasRequestsInFlight() const;
    // Called by a request for every event it posts (any thread): wakes the
    // pump only when it waits.
    void eventPosted();
    // Releases every request, pumps until the released ones are gone, then
    // closes the service session.
    void close();

    HttpHandle serviceHandle() const { return handle_; }
    const std::string& userAgent() const { return userAgent_; }

private:
    using RequestList = std::vector<std::unique_ptr<HttpRequest>>;
    static bool eventsSincePump(void* self);
    bool isListed(const HttpRequest* request) const;
    int pumpList(const RequestList& list);
    void deleteIdleClosing();

    mutable std::recursive_mutex lock_;
    HttpHandle handle_ = nullptr;
    std::string userAgent_;
    RequestList active_;
    RequestList closing_;
    HttpRequest* inProcess_ = nullptr;  // the request whose handlers are running

    std::atomic<uint64_t> posted_{0};      // events posted so far
    std::atomic<uint64_t> pumpedFrom_{0};  // posted_ when the last pump began
    std::atomic<bool> waiting_{false};
    std::atomic<bool> wakeRequested_{false};
    std::atomic<HttpHandle> waitingOn_{nullptr};  // the service handle the pump waits on
    std::mutex wakeMutex_;
    std::condition_variable wake_;
};

}  // namespace tavo
