// The session's HTTP client: the session it opens, its "HttpClientUpdater"
// pump thread, releasing requests in flight and the order of tear-down.
#include <gtest/gtest.h>
#include <dirent.h>

#include <fstream>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "HttpExchangeSupport.h"
#include "http/HttpSession.h"
#include "http/SessionHttpClient.h"
#include "support/LoopbackHttpServer.h"

namespace tavo {
namespace {

using tavotest::codesNewestFirst;
using tavotest::LoopbackHttpServer;
using tavotest::ReceivedRequest;
using tavotest::ServerConnection;
using tavotest::waitUntil;

// Threads of this process whose name starts with `prefix`.
int threadsNamed(const std::string& prefix) {
    // Counts the entries of /proc/self/task, one per thread, whose comm name starts with prefix;
    // comm holds the kernel's truncated thread name.
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    // Returns -1 when the task directory cannot be opened, so a caller waiting for a count of
    // before + 1 never sees it.
    if (!tasks) return -1;
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        // rfind with position 0 can only match at the start, so this is a starts-with test.
        if (name.rfind(prefix, 0) == 0) ++count;
    }
    ::closedir(tasks);
    return count;
}

// Server handler shared by the tests: /held gets headers and four body bytes and then the
// connection is held, so its request stays in ReceivingBody; any other target gets a complete 200
// with body ok.
LoopbackHttpServer::Handler okOrHold() {
    return [](const ReceivedRequest& r, ServerConnection& c) {
        if (r.target == "/held") {
            // Content-Length promises 50000 bytes but only the 4 bytes of some follow, so the body
            // cannot complete while the connection is held.
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\nsome");
            c.hold();
            return;
        }
        c.respond(200, "OK", {}, "ok");
    };
}

// Opens a GET and sends it with no body; && skips send when open fails, and either failure gives
// false.
bool sendGet(HttpRequest& request, const std::string& url) {
    return request.open(url.c_str(), "GET") && request.send(nullptr, nullptr, 0, 0);
}

TEST(SessionHttpClientTest, StartOpensTheSessionAndPumpsUntilStopped) {
    LoopbackHttpServer server(okOrHold());
    const std::string updater = "HttpClientUpdat";  // the kernel keeps 15 characters
    // Taken before the client exists, so the checks below count only the thread this client adds.
    const int before = threadsNamed(updater);
    auto client = std::make_unique<SessionHttpClient>();
    EXPECT_EQ(client->session(), nullptr);
    ASSERT_TRUE(client->start());
    HttpSession* session = client->session();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->isOpen());
    EXPECT_EQ(session->userAgent(), "ZANTH_Patch");
    // The thread names itself once it runs.
    EXPECT_TRUE(waitUntil([&] { return threadsNamed(updater) == before + 1; }));

    // A second start is refused by the open session and changes nothing.
    EXPECT_FALSE(client->start());
    // The refused start records one code, the same one a second HttpSession::open records in the
    // last test.
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10021});
    EXPECT_EQ(client->session(), session);

    HttpRequest* request = session->createRequest();
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(sendGet(*request, server.url("/a")));
    // Completes with no pump call from the test, so the updater thread is doing the pumping.
    ASSERT_TRUE(waitUntil([&] { return !request->isBusy(); }));
    bool succeeded = false;
    ASSERT_TRUE(request->getResult(succeeded));
    EXPECT_TRUE(succeeded);
    session->releaseRequest(request);

    // Without the pump nothing moves; the session still works when pumped by hand.
    client->stopUpdater();
    // The thread count falling back shows stopUpdater ended the thread while the session stays
    // open.
    EXPECT_TRUE(waitUntil([&] { return threadsNamed(updater) == before; }));
    request = session->createRequest();
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(sendGet(*request, server.url("/b")));
    // Two requests in total, /a and now /b, show the server got /b and has answered it.
    ASSERT_TRUE(server.waitForRequests(2, 5000));
    // Gives the response time to arrive; the request still being busy afterwards shows that
    // nothing processes events without a pump.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(request->isBusy());
    EXPECT_TRUE(waitUntil([&] {
        // Each poll pumps once by hand, and that alone moves the request to its end.
        session->pump();
        return !request->isBusy();
    }));
    ASSERT_TRUE(request->getResult(succeeded));
    EXPECT_TRUE(succeeded);

    // Destroying the client after stopUpdater leaves the count unchanged, checked at once without
    // waiting.
    client.reset();
    EXPECT_EQ(threadsNamed(updater), before);
}

TEST(SessionHttpClientTest, RequestReleasedInFlightIsDeletedByALaterPump) {
    LoopbackHttpServer server(okOrHold());
    SessionHttpClient client;
    ASSERT_TRUE(client.start());
    HttpSession* session = client.session();
    HttpRequest* request = session->createRequest();
    ASSERT_NE(request, nullptr);
    // The handler holds a copy of token, so token's use count falls back to 1 only when the
    // handler itself is destroyed.
    auto token = std::make_shared<int>(0);
    std::atomic<int> bodyCalls{0};
    request->setOnBodyData([token, &bodyCalls](HttpRequest&, const char*, uint32_t) {
        bodyCalls.fetch_add(1);
        return true;
    });
    ASSERT_TRUE(sendGet(*request, server.url("/held")));
    // Body bytes have arrived, so the request is mid-response on the held connection when it is
    // released.
    ASSERT_TRUE(waitUntil([&] { return bodyCalls.load() > 0; }));
    EXPECT_EQ(request->state(), HttpRequest::ReceivingBody);

    session->releaseRequest(request);
    // releaseRequest takes the pointer by reference and nulls the caller's copy even though the
    // request is still in flight.
    EXPECT_EQ(request, nullptr);
    // The handler goes with the request once the pump has retired it.
    EXPECT_TRUE(waitUntil([&] { return token.use_count() == 1; }));

    // The session goes on serving new requests.
    HttpRequest* next = session->createRequest();
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(sendGet(*next, server.url("/after")));
    ASSERT_TRUE(waitUntil([&] { return !next->isBusy(); }));
    bool succeeded = false;
    ASSERT_TRUE(next->getResult(succeeded));
    EXPECT_TRUE(succeeded);
}

TEST(SessionHttpClientTest, TearDownWithARequestInFlightReturns) {
    LoopbackHttpServer server(okOrHold());
    auto client = std::make_unique<SessionHttpClient>();
    ASSERT_TRUE(client->start());
    HttpRequest* request = client->session()->createRequest();
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(sendGet(*request, server.url("/held")));
    ASSERT_TRUE(server.waitForRequests(1, 5000));
    // The held response keeps the request in ReceivingBody, so tear-down meets a request that
    // cannot finish.
    ASSERT_TRUE(waitUntil([&] { return request->state() == HttpRequest::ReceivingBody; }));
    // Stops the pump first, then the session cancels and retires the request.
    client.reset();
    // Reaching this line is the check: the destructor returned instead of waiting on the held
    // response.
    SUCCEED();
}

// The pump may wait long while nothing is in flight: a wake and the first
// event of a request sent meanwhile must each end the wait at once.
TEST(HttpSessionTest, ALongWaitEndsAtAWakeOrTheFirstEvent) {
    // A 20 s wait against a 5 s bound: returning under kPrompt shows the wait ended early rather
    // than by timing out.
    constexpr unsigned kLongWaitMs = 20000;
    constexpr auto kPrompt = std::chrono::milliseconds(5000);
    LoopbackHttpServer server(okOrHold());
    struct Case {
        const char* name;
        // Runs on the test thread while the pump thread waits; it may hand a request back through
        // the reference so the loop can release it.
        std::function<void(HttpSession&, HttpRequest*&)> during;
    };
    const Case cases[] = {
        {"wake", [](HttpSession& session, HttpRequest*&) { session.wake(); }},
        {"request sent",
         [&](HttpSession& session, HttpRequest*& request) {
             request = session.createRequest();
             ASSERT_NE(request, nullptr);
             ASSERT_TRUE(sendGet(*request, server.url("/a")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bare session opened directly, with no SessionHttpClient and so no updater thread; only
        // the pump thread below waits on it.
        HttpSession session;
        ASSERT_TRUE(session.open("test"));
        std::atomic<bool> returned{false};
        const auto started = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration waited{};
        std::thread pump([&] {
            session.waitForEvents(kLongWaitMs);
            waited = std::chrono::steady_clock::now() - started;
            returned.store(true);
        });
        // Gives the pump thread time to enter its wait before the action.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        HttpRequest* request = nullptr;
        c.during(session, request);
        // If neither the wake nor the first event ended the wait, join blocks for the full 20 s
        // and the check below fails.
        pump.join();
        EXPECT_TRUE(returned.load());
        EXPECT_LT(waited, kPrompt);
        // Only the request-sent case sets request, which is then released back to its session.
        if (request) session.releaseRequest(request);
    }
}

TEST(HttpSessionTest, RequestsNeedAnOpenSessionAndOneOpenOnly) {
    HttpSession session;
    EXPECT_FALSE(session.isOpen());
    // Creating a request before open returns null and records one code.
    EXPECT_EQ(session.createRequest(), nullptr);
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10014});
    ASSERT_TRUE(session.open("agent"));
    // A second open is refused even with a different agent, and the first agent stays.
    EXPECT_FALSE(session.open("other"));
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10021});
    EXPECT_EQ(session.userAgent(), "agent");

    HttpRequest* request = session.createRequest();
    ASSERT_NE(request, nullptr);
    // A pointer that is no request of this session: release leaves it as it is instead of nulling
    // it.
    HttpRequest* stranger = reinterpret_cast<HttpRequest*>(&session);
    session.releaseRequest(stranger);  // unknown pointers are ignored
    EXPECT_NE(stranger, nullptr);
    session.releaseRequest(request);
    EXPECT_EQ(request, nullptr);
    session.close();
    EXPECT_FALSE(session.isOpen());
    // After close the session refuses requests with the same code it gave before it was opened.
    EXPECT_EQ(session.createRequest(), nullptr);
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10014});
}

}  // namespace
}  // namespace tavo
