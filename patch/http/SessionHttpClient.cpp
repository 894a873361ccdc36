#include "SessionHttpClient.h"

#include "HttpSession.h"
#include "platform/WorkerThread.h"

namespace tavo {

namespace {
constexpr const char* kUserAgent = "ZANTH_Patch";
constexpr const char* kUpdaterName = "HttpClientUpdater";
constexpr unsigned kBusyWaitMs = 1;
// Without a request in flight nothing but a new request (which wakes the
// wait through the service) or a stop (which wakes it here) makes work.
constexpr unsigned kQuietWaitMs = 100;
}  // namespace

// Pumps until a pass finds nothing, then waits for the next posted event:
// 1 ms at most while a request is in flight, so data that is already there
// is taken at once and data that arrives wakes the pump at once; longer
// while none is, so an idle client costs next to nothing.
class HttpClientUpdater : public WorkerThread {
public:
    explicit HttpClientUpdater(HttpSession& session) : WorkerThread(false, kUpdaterName), session_(session) {}
    ~HttpClientUpdater() override { stopAndWait(); }

    void requestStop() override {
        WorkerThread::requestStop();
        session_.wake();
    }

protected:
    int step() override {
        while (session_.pump() && state() == Running) {
        }
        if (state() == Running)
            session_.waitForEvents(session_.hasRequestsInFlight() ? kBusyWaitMs : kQuietWaitMs);
        return 0;
    }

private:
    HttpSession& session_;
};

SessionHttpClient::SessionHttpClient() : session_(std::make_unique<HttpSession>()) {}

SessionHttpClient::~SessionHttpClient() {
    stopUpdater();
    updater_.reset();
    session_.reset();
}

bool SessionHttpClient::start() {
    if (!session_->open(kUserAgent)) return false;
    updater_ = std::make_unique<HttpClientUpdater>(*session_);
    ready_ = updater_->start();
    return ready_;
}

void SessionHttpClient::stopUpdater() {
    if (updater_) updater_->stopAndWait();
}

std::unique_ptr<SessionHttpClient> createSessionHttpClient() {
    auto client = std::make_unique<SessionHttpClient>();
    client->start();  // a failure is not reported: requests then cannot be created
    return client;
}

}  // namespace tavo
