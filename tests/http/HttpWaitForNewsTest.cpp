// A GET through the service's own functions: which thread receives the body
// when a client thread waits for news, and when none does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpExchangeSupport.h"
#include "http/HttpService.h"
#include "support/LoopbackHttpServer.h"

namespace tavo {
namespace {

using tavotest::LoopbackHttpServer;
using tavotest::patterned;
using tavotest::ReceivedRequest;
using tavotest::ServerConnection;

constexpr uint32_t kPiece = 1024;
constexpr unsigned kWaitMs = 5;

// Reads the answer in pieces of 1024 bytes the way the client does: every
// completion asks for the next step from inside the callback.
class ServiceReader {
public:
    explicit ServiceReader(uint16_t port) {
        session_ = httpOpen("test");
        connection_ = session_ ? httpConnect(session_, "127.0.0.1", port) : nullptr;
        request_ = connection_ ? httpOpenRequest(connection_, "GET", "/body", false) : nullptr;
    }
    ~ServiceReader() {
        if (request_) httpCloseHandle(request_);
        if (connection_) httpCloseHandle(connection_);
        if (session_) httpCloseHandle(session_);
    }

    bool start() {
        return request_ && httpSetContext(request_, reinterpret_cast<uintptr_t>(this)) &&
               httpSetStatusCallback(request_, &ServiceReader::callback, kHttpNotifyClientMask) &&
               httpSendRequest(request_, nullptr, nullptr, 0, 0, reinterpret_cast<uintptr_t>(this));
    }
    HttpHandle session() const { return session_; }
    bool done() const { return done_.load(); }
    static bool isDone(void* self) { return static_cast<ServiceReader*>(self)->done(); }
    bool failed() const { return failed_.load(); }

    std::string body() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return body_;
    }
    // Pieces whose completion came on `thread`, and all pieces.
    std::pair<std::size_t, std::size_t> piecesOn(std::thread::id thread) const {
        std::lock_guard<std::mutex> guard(mutex_);
        return {static_cast<std::size_t>(std::count(readers_.begin(), readers_.end(), thread)), readers_.size()};
    }

private:
    static void callback(HttpHandle handle, uintptr_t context, uint32_t status, void* info, uint32_t length) {
        auto* self = reinterpret_cast<ServiceReader*>(context);
        bool ok = true;
        switch (status) {
            case kHttpNotifySendRequestComplete:
                ok = httpReceiveResponse(handle);
                break;
            case kHttpNotifyHeadersAvailable:
                ok = httpQueryDataAvailable(handle);
                break;
            case kHttpNotifyDataAvailable: {
                const uint32_t available = *static_cast<const uint32_t*>(info);
                if (available == 0) {
                    self->done_.store(true);
                    return;
                }
                ok = httpReadData(handle, self->piece_, std::min(available, kPiece));
                break;
            }
            case kHttpNotifyReadComplete: {
                {
                    std::lock_guard<std::mutex> guard(self->mutex_);
                    self->body_.append(static_cast<const char*>(info), length);
                    self->readers_.push_back(std::this_thread::get_id());
                }
                ok = httpQueryDataAvailable(handle);
                break;
            }
            case kHttpNotifyRequestError:
                ok = false;
                break;
            default:
                return;
        }
        if (!ok) {
            self->failed_.store(true);
            self->done_.store(true);
        }
    }

    HttpHandle session_ = nullptr;
    HttpHandle connection_ = nullptr;
    HttpHandle request_ = nullptr;
    char piece_[kPiece];
    std::atomic<bool> done_{false};
    std::atomic<bool> failed_{false};
    mutable std::mutex mutex_;
    std::string body_;
    std::vector<std::thread::id> readers_;
};

class HttpWaitForNews : public ::testing::Test {
protected:
    const std::string body_ = patterned(3 * 1024 * 1024 + 77);
    LoopbackHttpServer server_{[this](const ReceivedRequest&, ServerConnection& c) {
        c.respond(200, "OK", {}, body_);
    }};
};

// The waiting thread runs the transfer: the body's completions come from it.
// (Not all need to: the service thread takes over whenever the waiter is
// away longer than a moment, as a busy test machine may make it.)
TEST_F(HttpWaitForNews, TheWaitingThreadReceivesTheBody) {
    ServiceReader reader(server_.port());
    ASSERT_TRUE(reader.start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!reader.done() && std::chrono::steady_clock::now() < deadline)
        ASSERT_TRUE(httpWaitForNews(reader.session(), kWaitMs, &ServiceReader::isDone, &reader));
    ASSERT_TRUE(reader.done());
    EXPECT_FALSE(reader.failed());
    EXPECT_TRUE(reader.body() == body_);
    const auto [onWaiter, all] = reader.piecesOn(std::this_thread::get_id());
    EXPECT_GT(onWaiter * 2, all) << onWaiter << " of " << all;
}

// Nobody waits: the service's own thread runs the transfer.
TEST_F(HttpWaitForNews, WithoutAWaiterTheServiceThreadReceivesTheBody) {
    ServiceReader reader(server_.port());
    ASSERT_TRUE(reader.start());
    ASSERT_TRUE(tavotest::waitUntil([&] { return reader.done(); }, 20000));
    EXPECT_FALSE(reader.failed());
    EXPECT_TRUE(reader.body() == body_);
    EXPECT_EQ(reader.piecesOn(std::this_thread::get_id()).first, 0u);
}

// A refused wait returns at once, so the caller falls back to its own.
TEST_F(HttpWaitForNews, NoSessionOrNoConditionIsRefused) {
    ServiceReader reader(server_.port());
    EXPECT_FALSE(httpWaitForNews(nullptr, kWaitMs, &ServiceReader::isDone, &reader));
    EXPECT_FALSE(httpWaitForNews(reader.session(), kWaitMs, nullptr, &reader));
}

}  // namespace
}  // namespace tavo
