// Whole exchanges through HttpSession and HttpRequest against a loopback
// server, pumped by the session's "HttpClientUpdater" thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HttpExchangeSupport.h"
#include "http/HttpSession.h"
#include "http/HttpTimeouts.h"
#include "http/SessionHttpClient.h"
#include "platform/SharedNames.h"
#include "support/LoopbackHttpServer.h"

namespace tavo {
namespace {

using tavotest::codesNewestFirst;
using tavotest::ExchangeRecord;
using tavotest::LoopbackHttpServer;
using tavotest::patterned;
using tavotest::ReceivedRequest;
using tavotest::ServerConnection;
using tavotest::waitUntil;

constexpr int kRawOs = kErrRawOsMarker;

// The loopback server's TLS layer writes session tickets with plain write():
// a client that has already hung up must not kill the test process.
const bool kSigpipeIgnored = tavotest::ignoreBrokenPipes();

uint16_t refusedPort() { return tavotest::refusedLoopbackPort(); }

class HttpExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Checking the flag here makes a failed signal setup stop every test in this fixture
        // before any server can write to a closed socket.
        ASSERT_TRUE(kSigpipeIgnored);
        // Each test gets a freshly started client; the session pointer is taken only after start()
        // reports success, and every test relies on it being non-null.
        ASSERT_TRUE(client_.start());
        session_ = client_.session();
        ASSERT_NE(session_, nullptr);
    }
    // Two tests shorten the timeouts with setHttpTimeouts; restoring them here keeps later tests
    // in the same process from running under the short values.
    void TearDown() override { testing::restoreDefaultHttpTimeouts(); }

    // Records live as long as the session: closing a request reports its
    // last state change.
    ExchangeRecord& newRecord() { return *records_.emplace_back(std::make_unique<ExchangeRecord>()); }

    // Returns null when the session creates no request, and then installs nothing; every caller
    // asserts non-null before use.
    HttpRequest* newRequest(ExchangeRecord& record) {
        HttpRequest* request = session_->createRequest();
        if (request) record.install(*request);
        return request;
    }

    // Sends and waits until the exchange has finished; false on time-out.
    static bool run(HttpRequest& request, const char* url, const char* method, const char* headers = nullptr,
                    const std::string& body = "") {
        // A false open or send returns at once without waiting, so a true result means the
        // exchange was started and then left the busy state, whether it succeeded or failed.
        if (!request.open(url, method)) return false;
        // An empty body is passed as null data with length 0, because send rejects non-null data
        // with a zero length, as CallsInTheWrongStateFailWithTheirCodes shows.
        const void* data = body.empty() ? nullptr : body.data();
        // The same length is given as both the data length and the total, so the whole body goes
        // out in this one call; send rejects a total below the data length.
        const auto length = static_cast<uint32_t>(body.size());
        if (!request.send(headers, data, length, length)) return false;
        return waitUntil([&] { return !request.isBusy(); });
    }

    // Declared before client_, so members are destroyed in reverse order and the records outlive
    // the client, including any state change reported when the client shuts down.
    std::vector<std::unique_ptr<ExchangeRecord>> records_;
    SessionHttpClient client_;
    HttpSession* session_ = nullptr;
};

using States = std::vector<std::pair<int32_t, int32_t>>;

// The server answers with raw bytes: a reason phrase of two words and a repeated X-Dup header, to
// check parsing rather than the server helper.
TEST_F(HttpExchangeTest, GetSendsTheRequestAsGivenAndReadsTheAnswer) {
    LoopbackHttpServer server([](const ReceivedRequest&, ServerConnection& c) {
        c.send(
            "HTTP/1.1 200 Fine Thanks\r\nContent-Type: text/plain\r\nX-Dup: first\r\n"
            "X-Dup: second\r\nContent-Length: 5\r\n\r\nhello");
    });
    ExchangeRecord& record = newRecord();
    HttpRequest* request = newRequest(record);
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(run(*request, server.url("/path/file.txt?a=1&b=two").c_str(), "GET",
                    "X-Hash-Check: enabled\r\nX-Other: 2\r\n"));

    bool succeeded = false;
    ASSERT_TRUE(request->getResult(succeeded));
    EXPECT_TRUE(succeeded);
    // A successful exchange leaves the error stack empty.
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{});

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, "/path/file.txt?a=1&b=two");
    // The caller's header text names no User-Agent, so the client adds this one itself.
    EXPECT_EQ(received[0].header("User-Agent"), "ZANTH_Patch");
    EXPECT_EQ(received[0].header("X-Hash-Check"), "enabled");
    EXPECT_EQ(received[0].header("X-Other"), "2");
    EXPECT_EQ(received[0].body, "");

    EXPECT_EQ(record.statusCode(), 200);
    EXPECT_EQ(request->status().protocol(), "HTTP");
    EXPECT_EQ(request->status().majorVersion(), 1);
    EXPECT_EQ(request->status().minorVersion(), 1);
    EXPECT_EQ(request->status().reasonPhrase(), "Fine Thanks");
    std::string value;
    ASSERT_TRUE(request->getHeaderById(kHeaderIdContentLength, value));
    EXPECT_EQ(value, "5");
    ASSERT_TRUE(request->getHeaderById(kHeaderIdContentType, value));
    EXPECT_EQ(value, "text/plain");
    // kHeaderIdCount is one past the last table index, so this lookup finds nothing even though
    // the answer has headers.
    EXPECT_FALSE(request->getHeaderById(kHeaderIdCount, value));
    // Name lookup is case-sensitive: the answer's "Content-Type" is not found as "content-type".
    EXPECT_FALSE(request->headers().find("content-type", value));
    // With the name sent twice, the first occurrence wins.
    ASSERT_TRUE(request->headers().find("X-Dup", value));
    EXPECT_EQ(value, "first");
    EXPECT_EQ(record.body(), "hello");
    // One completion call carries the total body length, 5 bytes here.
    EXPECT_EQ(record.completions(), std::vector<uint32_t>{5});
    // Each pair's second value repeats the first value of the pair before it, so the list is a
    // chain of transitions from 0 up to 6.
    EXPECT_EQ(record.states(), (States{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}}));
    // A success leaves the finish count at zero; the failure tests below wait for it to become 1.
    EXPECT_EQ(record.finishes(), 0);

    // releaseRequest takes the caller's pointer by reference and sets it to null, so the request
    // must not be used afterwards.
    session_->releaseRequest(request);
    EXPECT_EQ(request, nullptr);
}

// The body is 41 bytes of text plus 70000 patterned bytes, so it exceeds any single 1024-byte
// piece.
TEST_F(HttpExchangeTest, PostSendsBodyAndHeaders) {
    LoopbackHttpServer server([](const ReceivedRequest& r, ServerConnection& c) {
        // The server echoes the size it received, so the answer also proves the whole body
        // arrived.
        c.respond(200, "OK", {}, "got " + std::to_string(r.body.size()));
    });
    const std::string body = "0123456789abcdef0123456789abcdef01234567\n" + patterned(70000);
    ExchangeRecord& record = newRecord();
    HttpRequest* request = newRequest(record);
    ASSERT_NE(request, nullptr);
    // The unique-id header is given with an empty value to show that it is still sent.
    const std::string headers = "X-Hash-Check: enabled\r\n" + std::string(tavo::kUniqueIdHeader) + ": \r\n";
    ASSERT_TRUE(run(*request, server.url("/check").c_str(), "POST", headers.c_str(), body));
    bool succeeded = false;
    ASSERT_TRUE(request->getResult(succeeded));
    EXPECT_TRUE(succeeded);

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/check");
    EXPECT_EQ(received[0].header("User-Agent"), "ZANTH_Patch");
    EXPECT_EQ(received[0].header("X-Hash-Check"), "enabled");
    // An empty value is still sent (the boot kind has no unique id).
    EXPECT_TRUE(received[0].hasHeader(tavo::kUniqueIdHeader));
    EXPECT_EQ(received[0].header(tavo::kUniqueIdHeader), "");
    EXPECT_EQ(received[0].header("Content-Length"), std::to_string(body.size()));
    // The comparison is done with == so that a mismatch reports only the size instead of printing
    // about 70 KB.
    EXPECT_TRUE(received[0].body == body) << "body of " << received[0].body.size() << " bytes differs";
    // Nothing the caller did not ask for.
    EXPECT_FALSE(received[0].hasHeader("Expect"));
    EXPECT_FALSE(received[0].hasHeader("Content-Type"));
    EXPECT_EQ(record.body(), "got " + std::to_string(body.size()));
}

struct BodyCase {
    const char* name;
    std::string body;
    bool chunked;
};

// The cases cover no body, a body ending on a short piece, a body of exactly one buffer, a large
// body, and a chunked answer without Content-Length.
TEST_F(HttpExchangeTest, BodyArrivesCompleteInPiecesOfAtMost1024Bytes) {
    const BodyCase cases[] = {
        {"empty", "", false},
        {"2500 bytes", patterned(2500), false},
        {"exactly 1024", patterned(1024), false},
        {"300000 bytes", patterned(300000), false},
        {"chunked", patterned(5000), true},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server is built for each case; the handler captures the case by reference, and the
        // case outlives the server in this iteration.
        LoopbackHttpServer server([&](const ReceivedRequest&, ServerConnection& conn) {
            if (!c.chunked) {
                conn.respond(200, "OK", {}, c.body);
                return;
            }
            conn.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
            // The 5000-byte chunked body goes out as chunks of 1500, 1500, 1500 and 500 bytes.
            for (std::size_t at = 0; at < c.body.size(); at += 1500) {
                std::string piece = c.body.substr(at, 1500);
                char size[16];
                // Chunk sizes are hexadecimal: 1500 is written "5dc" and the last 500 is written
                // "1f4".
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                conn.send(size + piece + "\r\n");
            }
            // The zero-length chunk ends the body; without it the client could not tell that the
            // body was complete.
            conn.send("0\r\n\r\n");
        });
        ExchangeRecord& record = newRecord();
        HttpRequest* request = newRequest(record);
        ASSERT_NE(request, nullptr);
        ASSERT_TRUE(run(*request, server.url("/body").c_str(), "GET"));
        bool succeeded = false;
        ASSERT_TRUE(request->getResult(succeeded));
        EXPECT_TRUE(succeeded);
        const std::string got = record.body();
        EXPECT_EQ(got.size(), c.body.size());
        EXPECT_TRUE(got == c.body);
        // The limit is checked on each callback piece; an empty body yields no pieces, so this
        // loop checks nothing for that case.
        for (uint32_t piece : record.pieces()) {
            EXPECT_GT(piece, 0u);
            EXPECT_LE(piece, HttpRequest::kReceiveBufferSize);
        }
        // There is exactly one completion carrying the total even when the body is empty, where it
        // is {0}.
        EXPECT_EQ(record.completions(), std::vector<uint32_t>{static_cast<uint32_t>(c.body.size())});
        // Releasing the request inside the loop lets each case end its request before the next
        // server starts.
        session_->releaseRequest(request);
    }
}

// While the handler stalls, the client's buffer fills and the transfer pauses;
// a paused transfer is the client's doing, never the server's silence.
TEST_F(HttpExchangeTest, AHandlerThatStallsLosesNothingAndIsNotTimedOut) {
    // Shortened timeouts, restored by TearDown, make the exchange fail if the handler's one-second
    // stall were counted as server silence.
    testing::setHttpTimeouts({2000, 300});
    const std::string body = patterned(24 * 1024 * 1024);  // beyond the buffer and the socket buffers
    LoopbackHttpServer server(
        [&](const ReceivedRequest&, ServerConnection& c) { c.respond(200, "OK", {}, body); });
    ExchangeRecord& record = newRecord();
    HttpRequest* request = newRequest(record);
    ASSERT_NE(request, nullptr);
    std::string got;
    // The handler sleeps only on its first call, while nothing has been collected yet; returning
    // true lets the transfer go on.
    request->setOnBodyData([&](HttpRequest&, const char* data, uint32_t length) {
        if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        got.append(data, length);
        return true;
    });
    ASSERT_TRUE(run(*request, server.url("/large").c_str(), "GET"));
    bool succeeded = false;
    ASSERT_TRUE(request->getResult(succeeded));
    // On failure, the error stack is printed to show why.
    EXPECT_TRUE(succeeded) << ::testing::PrintToString(codesNewestFirst());
    EXPECT_EQ(got.size(), body.size());
    EXPECT_TRUE(got == body);
}

// The server's certificate is self-signed, so a success shows that the client accepts the
// handshake without verifying the certificate.
TEST_F(HttpExchangeTest, HttpsWithAnUntrustedExpiredCertificateForAnotherHostSucceeds) {
    LoopbackHttpServer server(
        [](const ReceivedRequest& r, ServerConnection& c) { c.respond(200, "OK", {}, "secure " + r.target); },
        LoopbackHttpServer::Tls::SelfSigned);
    ExchangeRecord& record = newRecord();
    HttpRequest* request = newRequest(record);
    ASSERT_NE(request, nullptr);
    // This guards that the server really speaks TLS; otherwise the test would pass over plain
    // HTTP.
    ASSERT_EQ(server.url("/s").substr(0, 8), "https://");
    ASSERT_TRUE(run(*request, server.url("/s").c_str(), "GET"));
    bool succeeded = false;
    ASSERT_TRUE(request->getResult(succeeded));
    EXPECT_TRUE(succeeded) << ::testing::PrintToString(codesNewestFirst());
    EXPECT_EQ(record.body(), "secure /s");
}

TEST_F(HttpExchangeTest, ConnectionRefusedLeavesTheRawCodeUnderItsMarker) {
    const std::string url = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/x";
    ExchangeRecord& record = newRecord();
    HttpRequest* request = newRequest(record);
    ASSERT_NE(request, nullptr);
    // run still returns true: open and send succeed, and the refusal arrives later during the
    // exchange.
    ASSERT_TRUE(run(*request, url.c_str(), "GET"));
    // succeeded starts as true so that reading false proves getResult wrote it.
    bool succeeded = true;
    ASSERT_TRUE(request->getResult(succeeded));
    EXPECT_FALSE(succeeded);
    // The raw code is newest, the marker sits under it, and the translated code 10009 is oldest.
    EXPECT_EQ(codesNewestFirst(), (std::vector<int>{12029, kRawOs, 10009}));
    // The finish callback can come after the request stops being busy, so its count is waited for
    // rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return record.finishes() == 1; }));
    EXPECT_EQ(record.finishCode(), 10009);
    // The failure jumps to 6 straight from 3, skipping the 4 and 5 that a successful exchange
    // passes through.
    EXPECT_EQ(record.states().back(), (std::pair<int32_t, int32_t>{6, 3}));
}

// The answer promises 10000 bytes but sends 3000 before the connection is dropped.
TEST_F(HttpExchangeTest, ConnectionDroppedMidBodyFailsAfterTheBytesThatCame) {
    const std::string part = patterned(3000);
    LoopbackHttpServer server([&](const ReceivedRequest&, ServerConnection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + part);
        // The pause gives the 3000 bytes time to leave before the drop.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.drop();
    });
    ExchangeRecord& record = newRecord();
    HttpRequest* request = newRequest(record);
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(run(*request, server.url("/big").c_str(), "GET"));
    bool succeeded = true;
    ASSERT_TRUE(request->getResult(succeeded));
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(codesNewestFirst(), (std::vector<int>{12030, kRawOs, 10009}));
    EXPECT_TRUE(record.body() == part);
    // No completion is reported because the body never reached its announced length.
    EXPECT_TRUE(record.completions().empty());
    // Here the failure reaches 6 from 5, the state that precedes 6 in a successful exchange.
    EXPECT_EQ(record.states().back(), (std::pair<int32_t, int32_t>{6, 5}));
}

TEST_F(HttpExchangeTest, ServerThatNeverAnswersTimesOut) {
    testing::setHttpTimeouts({2000, 300});
    // hold() keeps the connection open without answering, so only the client's timeout can end the
    // exchange.
    LoopbackHttpServer server([](const ReceivedRequest&, ServerConnection& c) { c.hold(); });
    ExchangeRecord& record = newRecord();
    HttpRequest* request = newRequest(record);
    ASSERT_NE(request, nullptr);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(run(*request, server.url("/silent").c_str(), "GET"));
    const auto waited = std::chrono::steady_clock::now() - started;
    // The exchange must not end before the shortened timeout has passed.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    bool succeeded = true;
    ASSERT_TRUE(request->getResult(succeeded));
    EXPECT_FALSE(succeeded);
    // Unlike the refused and dropped connections, a timeout leaves no raw code and no marker, just
    // two translated codes.
    EXPECT_EQ(codesNewestFirst(), (std::vector<int>{10019, 10009}));
    // The request did reach the server, so the time-out is on the answer.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpExchangeTest, MalformedUrlFailsOpenWithTheTranslatedCode) {
    const char* const urls[] = {"no-scheme.example/file", "http://hostonly", "http://"};
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        ExchangeRecord& record = newRecord();
        HttpRequest* request = newRequest(record);
        ASSERT_NE(request, nullptr);
        // The stack is cleared first so that each URL is judged by its own code alone.
        clearErrors();
        // A bad URL fails synchronously in open, with no exchange started.
        EXPECT_FALSE(request->open(url, "GET"));
        EXPECT_EQ(codesNewestFirst(), std::vector<int>{10018});
        EXPECT_EQ(request->state(), HttpRequest::Closed);
        // The request goes to 1 and straight back to 0 without reaching any sending state.
        EXPECT_EQ(record.states(), (States{{1, 0}, {0, 1}}));
        session_->releaseRequest(request);
    }
}

TEST_F(HttpExchangeTest, CancelWhileReceivingEndsWithTheSingleCancelCode) {
    LoopbackHttpServer server([](const ReceivedRequest&, ServerConnection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + patterned(2000));
        c.hold();
    });
    ExchangeRecord& record = newRecord();
    HttpRequest* request = newRequest(record);
    ASSERT_NE(request, nullptr);
    // open and send are called directly instead of through run, because run would block until the
    // exchange ends and leave nothing to cancel.
    ASSERT_TRUE(request->open(server.url("/slow").c_str(), "GET"));
    ASSERT_TRUE(request->send(nullptr, nullptr, 0, 0));
    // The server sends 2000 of 100000 bytes and holds, so once they arrive the request is known to
    // be mid-body.
    ASSERT_TRUE(waitUntil([&] { return record.body().size() == 2000; }));
    EXPECT_EQ(request->state(), HttpRequest::ReceivingBody);
    request->cancel();
    ASSERT_TRUE(waitUntil([&] { return !request->isBusy(); }));
    bool succeeded = true;
    ASSERT_TRUE(request->getResult(succeeded));
    EXPECT_FALSE(succeeded);
    // Cancelling leaves this one code, with no raw code or marker under it.
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10001});
    ASSERT_TRUE(waitUntil([&] { return record.finishes() == 1; }));
    EXPECT_EQ(record.finishCode(), 10001);
    // Cancelling a finished request changes nothing.
    request->cancel();
    EXPECT_EQ(request->state(), HttpRequest::Finished);
}

struct MalformedAnswer {
    const char* name;
    const char* bytes;
    std::vector<int> expected;  // newest first
};

TEST_F(HttpExchangeTest, MalformedAnswersFailWithTheirCodes) {
    const MalformedAnswer cases[] = {
        // Accepted on the wire, refused by our status-line parser.
        {"no space after the code", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", {10006}},
        // Not HTTP at all: the service's invalid-response error under 10009.
        {"no status line", "garbage without a status line\r\n\r\n", {12152, kRawOs, 10009}},
        {"closed without an answer", "", {12030, kRawOs, 10009}},
    };
    for (const MalformedAnswer& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server([&](const ReceivedRequest&, ServerConnection& conn) {
            conn.send(c.bytes);
            // closeAfter ends the connection after the bytes, so the client sees end of stream
            // instead of waiting for more.
            conn.closeAfter();
        });
        ExchangeRecord& record = newRecord();
        HttpRequest* request = newRequest(record);
        ASSERT_NE(request, nullptr);
        ASSERT_TRUE(run(*request, server.url("/odd").c_str(), "GET"));
        bool succeeded = true;
        ASSERT_TRUE(request->getResult(succeeded));
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(codesNewestFirst(), c.expected);
        // The record's status code stays at its starting value 0 because no status line was
        // accepted.
        EXPECT_EQ(record.statusCode(), 0) << "onHeaders must not run";
        session_->releaseRequest(request);
    }
}

enum class Failing { Headers, Body, Complete };

struct HandlerCase {
    const char* name;
    Failing which;
    std::vector<int> pushed;    // codes the handler pushes, oldest first
    std::vector<int> expected;  // caller's stack, newest first
};

TEST_F(HttpExchangeTest, HandlerFailureEndsTheRequestWithItsCodes) {
    const HandlerCase cases[] = {
        {"headers with own codes", Failing::Headers, {404, 20401}, {404, 20401}},
        {"headers silent", Failing::Headers, {}, {10015}},
        {"body silent", Failing::Body, {}, {10015}},
        {"body with own code", Failing::Body, {20480}, {20480}},
        {"complete silent", Failing::Complete, {}, {10015}},
    };
    // One server serves all cases; its 3000-byte body spans several 1024-byte pieces, so a failing
    // body handler is called while more data remains.
    LoopbackHttpServer server([](const ReceivedRequest&, ServerConnection& c) {
        c.respond(404, "Not Found", {}, patterned(3000));
    });
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExchangeRecord& record = newRecord();
        HttpRequest* request = newRequest(record);
        ASSERT_NE(request, nullptr);
        // The handler pushes its codes oldest first and returns false to end the request.
        auto fail = [pushed = c.pushed] {
            for (int code : pushed) pushError(code);
            return false;
        };
        if (c.which == Failing::Headers)
            request->setOnHeaders(
                [fail](HttpRequest&, const HttpResponseStatus&, const HttpHeaders&) { return fail(); });
        if (c.which == Failing::Body)
            request->setOnBodyData([fail](HttpRequest&, const char*, uint32_t) { return fail(); });
        if (c.which == Failing::Complete)
            request->setOnComplete([fail](HttpRequest&, uint32_t) { return fail(); });
        ASSERT_TRUE(run(*request, server.url("/missing").c_str(), "GET"));
        bool succeeded = true;
        ASSERT_TRUE(request->getResult(succeeded));
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(codesNewestFirst(), c.expected);
        ASSERT_TRUE(waitUntil([&] { return record.finishes() == 1; }));
        // The finish code is the last code the handler pushed, or 10015 when it pushed none.
        EXPECT_EQ(record.finishCode(), c.pushed.empty() ? 10015 : c.pushed.back());
        session_->releaseRequest(request);
    }
}

TEST_F(HttpExchangeTest, CallsInTheWrongStateFailWithTheirCodes) {
    LoopbackHttpServer server(
        [](const ReceivedRequest&, ServerConnection& c) { c.respond(200, "OK", {}, "x"); });
    ExchangeRecord& record = newRecord();
    HttpRequest* request = newRequest(record);
    ASSERT_NE(request, nullptr);
    bool succeeded = true;
    // Before open, both getResult and send fail with 10008.
    EXPECT_FALSE(request->getResult(succeeded));
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10008});
    EXPECT_FALSE(request->send(nullptr, nullptr, 0, 0));
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10008});
    clearErrors();
    // A null URL is rejected with 10013 and leaves the request unopened, so the open below still
    // works.
    EXPECT_FALSE(request->open(nullptr, "GET"));
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10013});

    const std::string url = server.url("/");
    ASSERT_TRUE(request->open(url.c_str(), "GET"));
    // After open but before send, there is no result to read.
    EXPECT_FALSE(request->getResult(succeeded));
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10017});
    // A second open of an already opened request fails with 10002.
    EXPECT_FALSE(request->open(url.c_str(), "GET"));
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10002});
    const char data[] = "abc";
    EXPECT_FALSE(request->send(nullptr, data, 3, 2));  // total below data length
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10013});
    EXPECT_FALSE(request->send(nullptr, data, 0, 0));  // data without a length
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10013});
    // The rejected sends leave the request in Opened, so a valid send can still follow.
    EXPECT_EQ(request->state(), HttpRequest::Opened);

    ASSERT_TRUE(request->send(nullptr, nullptr, 0, 0));
    // A second send while the first is in flight fails with 10004.
    EXPECT_FALSE(request->send(nullptr, nullptr, 0, 0));
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10004});
    ASSERT_TRUE(waitUntil([&] { return !request->isBusy(); }));
    ASSERT_TRUE(request->getResult(succeeded));
    EXPECT_TRUE(succeeded);

    // A finished request re-opens only after close.
    EXPECT_FALSE(request->open(url.c_str(), "GET"));
    EXPECT_EQ(codesNewestFirst(), std::vector<int>{10002});
    // close returns a finished request to Closed, after which it can run a second exchange on the
    // same object.
    request->close();
    EXPECT_EQ(request->state(), HttpRequest::Closed);
    ASSERT_TRUE(run(*request, url.c_str(), "GET"));
    ASSERT_TRUE(request->getResult(succeeded));
    EXPECT_TRUE(succeeded);
    // Both exchanges reached the server, one for each open and send.
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace tavo
