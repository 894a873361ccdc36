// The version check end to end through the exported functions, against a
// real HTTP server on loopback: the request the server receives, the patch
// list the answers yield, and the codes tavoPatchGetErrorCodes reads back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpTimeouts.h"
#include "interface/PatchSession.h"
#include "interface/SessionTable.h"
#include "platform/SharedNames.h"
#include "support/LoopbackHttpServer.h"
#include "tavoPatch.h"
#include "versioncheck/HourStamp.h"

namespace {

using tavotest::HeaderList;
using tavotest::LoopbackHttpServer;
using tavotest::ReceivedRequest;
using tavotest::ServerConnection;

// The sleep between busy polls in waitForResponse.
constexpr int kBusyPollMs = 5;
// How long waitForResponse waits before it records a failure and reads the response anyway.
constexpr auto kCheckDeadline = std::chrono::seconds(20);
// Room for the codes read back; errorCodes keeps only the count the call returns.
constexpr int kMaxCodes = 20;

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";
const std::string kLine1 = "1000\t2000\t3\t4\t1.1\tnote\t512\t" + kHash + "\thttp://p/1.mdl";
// Two hashes joined by a comma, to check that a multi-hash field comes back unchanged.
const std::string kLine2 = "7\t8\t0\t0\t1.2\t\t4096\t" + kHash + "," + kHash + "\thttp://p/2.mdl";
const HeaderList kMultipart = {{"Content-Type", "multipart/mixed; boundary=XYZ"}};

// lineEnd applies only to the content lines; the part header and blank line always use CRLF. For
// example, {kLine1} gives "--XYZ\r\nContent-Type: text/plain\r\n\r\n" + kLine1 +
// "\r\n--XYZ--\r\n".
std::string multipartBody(const std::vector<std::string>& lines, const char* lineEnd = "\r\n") {
    std::string body = "--XYZ\r\nContent-Type: text/plain\r\n\r\n";
    for (const std::string& line : lines) body += line + lineEnd;
    return body + "--XYZ--\r\n";
}

// Codes come back newest first, which is the order the expected lists in the tests use.
std::vector<int> errorCodes() {
    int codes[kMaxCodes] = {};
    const int n = tavoPatchGetErrorCodes(codes, kMaxCodes);
    return std::vector<int>(codes, codes + n);
}

// Holds one loopback server and one session handle. TearDown finalizes the session before
// destroying the server, and it resets the HTTP timeouts so a test that shortens them does not
// affect later tests.
class VersionCheckExchange : public ::testing::Test {
protected:
    void TearDown() override {
        closeSession();
        tavo::testing::restoreDefaultHttpTimeouts();
        server_.reset();
    }

    void serve(LoopbackHttpServer::Handler handler,
               LoopbackHttpServer::Tls tls = LoopbackHttpServer::Tls::Off) {
        // Replaces any earlier server, which is destroyed.
        server_ = std::make_unique<LoopbackHttpServer>(std::move(handler), tls);
    }
    // Every request gets the same complete answer.
    void answer(int status, const std::string& reason, const HeaderList& headers, const std::string& body) {
        // The handler captures by value because it runs after answer() has returned.
        serve([=](const ReceivedRequest&, ServerConnection& c) { c.respond(status, reason, headers, body); });
    }

    // The default params give session id "s1" and boot hash "bh1", which the game test expects in
    // the target and the body. Any earlier session is finalized first, so loops can reopen.
    void openSession(const char* repository, const char* params = "SESSIONID=s1,BOOTHASH=bh1") {
        closeSession();
        handle_ = tavoPatchInitialize(repository, params);
        ASSERT_GE(handle_, 0);
    }
    // Resetting handle_ to -1 makes later calls, including the one in TearDown, do nothing.
    void closeSession() {
        if (handle_ >= 0) {
            EXPECT_EQ(tavoPatchFinalize(handle_), 0);
        }
        handle_ = -1;
    }
    // Repository "game" is always passed here. The session opened by openSession decides whether a
    // game or a boot check is sent.
    int startCheck(const char* scheme = "http") {
        return tavoPatchVersionCheckStart(handle_, server_->address().c_str(), server_->port(), scheme,
                                          "win32", "game", "1.0");
    }
    // Polls like the launcher does, then reads the response.
    int waitForResponse() {
        const auto deadline = std::chrono::steady_clock::now() + kCheckDeadline;
        // After the deadline a failure is recorded, but the response is still read so that the
        // worker's result is collected.
        while (tavoPatchVersionCheckIsBusy(handle_) == 1) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "version check still busy";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPollMs));
        }
        return tavoPatchVersionCheckGetResponse(handle_);
    }
    // A failed start returns its own code without any polling.
    int runCheck(const char* scheme = "http") {
        const int started = startCheck(scheme);
        EXPECT_EQ(started, 0) << "start";
        return started == 0 ? waitForResponse() : started;
    }
    // Filling with 0x5a makes any field the call leaves unwritten show up as a non-zero byte
    // rather than a plain zero.
    PatchElement element(int index) {
        PatchElement e;
        std::memset(&e, 0x5a, sizeof e);
        EXPECT_EQ(tavoPatchGetPatchElement(handle_, &e, index), 0) << index;
        return e;
    }
    // Reads the stored results straight from the session table.
    const tavo::VersionCheckResults& results() { return tavo::findSession(handle_)->current().results; }

    std::unique_ptr<LoopbackHttpServer> server_;
    int handle_ = -1;
};

// A game check POSTs to the base URL plus the session id "s1". Its body is the boot hash plus a
// newline, which gives Content-Length 4. Index 2 is past the two entries and fails.
TEST_F(VersionCheckExchange, GameCheckPostsTheSessionAndBootHashAndYieldsTheList) {
    answer(200, "OK",
           {{"Content-Type", "multipart/mixed; boundary=XYZ"},
            {"X-Patch-Module", "Mendrel"},
            {tavo::kUniqueIdHeader, "u-77"}},
           multipartBody({kLine1, kLine2}));
    openSession("game");
    ASSERT_EQ(runCheck(), 0);

    const std::vector<ReceivedRequest> received = server_->requests();
    ASSERT_EQ(received.size(), 1u);
    const ReceivedRequest& r = received[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/http/win32/game/1.0/s1");
    EXPECT_EQ(r.header("X-Hash-Check"), "enabled");
    EXPECT_EQ(r.header("Content-Length"), "4");
    EXPECT_EQ(r.body, "bh1\n");
    EXPECT_EQ(r.header("User-Agent"), "ZANTH_Patch");

    ASSERT_EQ(tavoPatchGetNumOfPatch(handle_), 2);
    PatchElement first = element(0);
    EXPECT_EQ(first.patchSize, 1000u);
    EXPECT_EQ(first.installFileSize, 2000u);
    EXPECT_EQ(first.extra1, 3u);
    EXPECT_EQ(first.extra2, 4u);
    EXPECT_EQ(first.hashBlockSize, 512u);
    EXPECT_STREQ(first.version, "1.1");
    EXPECT_STREQ(first.extraText, "note");
    EXPECT_STREQ(first.url, "http://p/1.mdl");
    EXPECT_EQ(std::string(first.hashes), kHash);
    PatchElement second = element(1);
    EXPECT_STREQ(second.url, "http://p/2.mdl");
    EXPECT_STREQ(second.extraText, "");
    EXPECT_EQ(std::string(second.hashes), kHash + "," + kHash);
    PatchElement untouched;
    EXPECT_EQ(tavoPatchGetPatchElement(handle_, &untouched, 2), TAVOPATCH_FAILED);

    // Mendrel maps to kind 0, and the unique id is taken from its header.
    EXPECT_EQ(results().moduleKind, 0);
    EXPECT_EQ(results().uniqueId, "u-77");
}

// A boot check sends a GET with an hour stamp and no body. It ignores the unique-id header and
// reads LF-ended lines.
TEST_F(VersionCheckExchange, BootCheckGetsWithTheHourStampAndReadsLfLines) {
    answer(200, "OK",
           {{"Content-Type", "multipart/mixed; boundary=XYZ"},
            {"X-Patch-Module", "VcdPatch"},
            {tavo::kUniqueIdHeader, "ignored"}},
           multipartBody({kLine2, "http://p/bare", "12abc\tabc\t0\t0\t2.0\tx\t9\t\thttp://p/nine"}, "\n"));
    openSession("boot", "whole-text-is-the-boot-hash");
    // The stamp is taken before and after the check so the test still passes if the hour changes
    // during it.
    const std::string before = tavo::utcHourStamp(std::time(nullptr));
    ASSERT_EQ(runCheck(), 0);
    const std::string after = tavo::utcHourStamp(std::time(nullptr));

    const std::vector<ReceivedRequest> received = server_->requests();
    ASSERT_EQ(received.size(), 1u);
    const ReceivedRequest& r = received[0];
    EXPECT_EQ(r.method, "GET");
    const std::string prefix = "/http/win32/game/1.0/?time=";
    ASSERT_EQ(r.target.compare(0, prefix.size(), prefix), 0) << r.target;
    const std::string stamp = r.target.substr(prefix.size());
    EXPECT_TRUE(stamp == before || stamp == after) << stamp;
    // The stamp has the 13-character form of "2015-02-09-05".
    EXPECT_EQ(stamp.size(), std::strlen("2015-02-09-05")) << stamp;
    EXPECT_FALSE(r.hasHeader("X-Hash-Check"));
    EXPECT_TRUE(r.body.empty());

    ASSERT_EQ(tavoPatchGetNumOfPatch(handle_), 3);
    PatchElement first = element(0);
    EXPECT_EQ(first.patchSize, 7u);
    EXPECT_STREQ(first.url, "http://p/2.mdl");
    PatchElement bare = element(1);
    EXPECT_STREQ(bare.url, "http://p/bare");
    EXPECT_EQ(bare.patchSize, 0u);
    EXPECT_STREQ(bare.version, "");
    PatchElement nine = element(2);
    // "12abc" is read as 12 and "abc" as 0, as in the parser tests.
    EXPECT_EQ(nine.patchSize, 12u);
    EXPECT_EQ(nine.installFileSize, 0u);
    EXPECT_EQ(nine.hashBlockSize, 9u);
    EXPECT_STREQ(nine.version, "2.0");
    EXPECT_STREQ(nine.hashes, "");
    EXPECT_STREQ(nine.url, "http://p/nine");
    EXPECT_EQ(results().moduleKind, 2);
    EXPECT_EQ(results().uniqueId, "");
}

// The handler counts calls, so the first check gets one entry and the second gets an empty answer.
TEST_F(VersionCheckExchange, EmptyBodyMeansNoPatchesAndASecondCheckReplacesTheList) {
    int calls = 0;
    serve([&calls](const ReceivedRequest&, ServerConnection& c) {
        // First a list of one, then nothing left to do.
        if (calls++ == 0)
            c.respond(200, "OK",
                      {{"Content-Type", "multipart/mixed; boundary=XYZ"}, {"X-Patch-Module", "RTPatch"}},
                      multipartBody({kLine1}));
        else
            c.respond(200, "OK", {{"X-Patch-Module", "Mendrel"}}, "");
    });
    openSession("game");
    ASSERT_EQ(runCheck(), 0);
    ASSERT_EQ(tavoPatchGetNumOfPatch(handle_), 1);
    EXPECT_EQ(results().moduleKind, 1);

    ASSERT_EQ(runCheck(), 0);
    // The second check replaces the list rather than appending to it.
    EXPECT_EQ(tavoPatchGetNumOfPatch(handle_), 0);
    PatchElement e;
    EXPECT_EQ(tavoPatchGetPatchElement(handle_, &e, 0), TAVOPATCH_FAILED);
    // An empty answer stores no module kind of its own.
    EXPECT_EQ(results().moduleKind, 1);
}

// Each case names the repository, the server's status, headers and body, and the codes expected
// from tavoPatchGetErrorCodes, newest first.
struct FailureCase {
    const char* name;
    const char* repository;
    int status;
    HeaderList headers;
    std::string body;
    std::vector<int> codes;  // newest first, as read back
};

// A plain failure reports the HTTP status above a repository-specific code: a 404 gives 20457 for
// game and 20446 for boot. For statuses of 500 and up, an X-Patch-Error-Code header takes the
// place of that code, and a non-number gives 0. Below 500 the header is ignored. A 304 gives only
// the status. A 200 that cannot be parsed reports no status.
TEST_F(VersionCheckExchange, FailedAnswersReportTheirCodesInOrder) {
    const HeaderList cis = {{"X-Patch-Error-Code", "1234"}, {"X-Patch-Error-Name", "CIS Exception"}};
    const std::vector<FailureCase> cases = {
        {"400 game", "game", 400, {}, "", {400, 20401}},
        {"400 boot", "boot", 400, {}, "", {400, 20401}},
        {"404 game", "game", 404, {}, "", {404, 20457}},
        {"404 boot", "boot", 404, {}, "", {404, 20446}},
        {"503 with error code", "game", 503, {{"X-Patch-Error-Code", "1234"}}, "", {503, 1234}},
        {"503 with CIS Exception", "game", 503, cis, "", {20462, 1234, 20455}},
        {"boot knows no CIS Exception", "boot", 503, cis, "", {503, 1234}},
        {"CIS name must match exactly", "game", 503, {{"X-Patch-Error-Name", "CIS exception"}}, "", {503}},
        {"error code that is no number", "game", 500, {{"X-Patch-Error-Code", "oops"}}, "", {500, 0}},
        {"error code ignored below 5xx", "game", 403, {{"X-Patch-Error-Code", "1234"}}, "", {403, 20457}},
        {"not modified is no success", "game", 304, {}, "", {304}},
        {"no boundary, game",
         "game",
         200,
         {{"Content-Type", "text/plain"}},
         multipartBody({kLine1}),
         {20458}},
        {"no boundary, boot",
         "boot",
         200,
         {{"Content-Type", "text/plain"}},
         multipartBody({kLine1}),
         {20447, 20526}},
        {"unclosed part, game", "game", 200, kMultipart, "--XYZ\r\nA: b\r\n\r\n" + kLine1 + "\r\n", {20458}},
        {"part without blank line, boot",
         "boot",
         200,
         kMultipart,
         "--XYZ\r\nA: b\r\n" + kLine1 + "\r\n--XYZ--",
         {20447}},
    };
    // Each case gets a fresh server and session, and the session is finalized before the next case
    // opens one.
    for (const FailureCase& c : cases) {
        answer(c.status, "Reason", c.headers, c.body);
        openSession(c.repository);
        EXPECT_EQ(runCheck(), TAVOPATCH_FAILED) << c.name;
        EXPECT_EQ(errorCodes(), c.codes) << c.name;
        EXPECT_EQ(tavoPatchGetNumOfPatch(handle_), 0) << c.name;
        closeSession();
    }
}

TEST_F(VersionCheckExchange, ConnectionDroppedMidBody) {
    serve([](const ReceivedRequest&, ServerConnection& c) {
        const std::string body = multipartBody({kLine1, kLine2});
        // Content-Length claims 1000 bytes more than are sent, and the connection then drops, so
        // the body ends early.
        c.send("HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed; boundary=XYZ\r\nContent-Length: " +
               std::to_string(body.size() + 1000) + "\r\n\r\n" + body);
        c.drop();
    });
    openSession("game");
    EXPECT_EQ(runCheck(), TAVOPATCH_FAILED);
    // The service's error lies beneath its marker, restored in the exchange's
    // reverse order; it is neither a cancel nor a time-out, so nothing is added.
    EXPECT_EQ(errorCodes(), (std::vector<int>{12030, 19900, 10009}));
    // The failed check leaves no partial list behind.
    EXPECT_EQ(tavoPatchGetNumOfPatch(handle_), 0);
}

TEST_F(VersionCheckExchange, ServerThatNeverAnswersTimesOut) {
    // These shortened timeouts keep the test quick; TearDown restores the defaults.
    tavo::testing::setHttpTimeouts({2000, 300});
    // The server never answers, so the check can only end by timing out.
    serve([](const ReceivedRequest&, ServerConnection& c) { c.hold(); });
    // Only the topmost code differs by repository: 20459 for game and 20448 for boot.
    for (const auto& [repository, code] : {std::pair{"game", 20459}, std::pair{"boot", 20448}}) {
        openSession(repository);
        EXPECT_EQ(runCheck(), TAVOPATCH_FAILED) << repository;
        EXPECT_EQ(errorCodes(), (std::vector<int>{code, 10019, 10009})) << repository;
        closeSession();
    }
    server_->stop();
}

TEST_F(VersionCheckExchange, CancelEndsWithAnEmptyErrorStack) {
    serve([](const ReceivedRequest&, ServerConnection& c) { c.hold(); });
    openSession("game");
    ASSERT_EQ(startCheck(), 0);
    // Waiting until the server has the request ensures the check is in flight when busy and cancel
    // are checked.
    ASSERT_TRUE(server_->waitForRequests(1, 5000));
    EXPECT_EQ(tavoPatchVersionCheckIsBusy(handle_), 1);
    EXPECT_EQ(tavoPatchVersionCheckCancel(handle_), 0);
    EXPECT_EQ(waitForResponse(), TAVOPATCH_FAILED);
    // After a cancel the response fails without pushing any error codes.
    EXPECT_TRUE(errorCodes().empty());
    // The response was taken: asking again finds no request.
    EXPECT_EQ(tavoPatchVersionCheckGetResponse(handle_), TAVOPATCH_FAILED);
    EXPECT_EQ(errorCodes(), (std::vector<int>{20451}));
    closeSession();
    server_->stop();
}

// The server holds both requests, so the first worker is still busy when the second start replaces
// it. Finalize must still return 0, as closeSession checks.
TEST_F(VersionCheckExchange, FinalizeWhileTheCheckIsInFlight) {
    serve([](const ReceivedRequest&, ServerConnection& c) { c.hold(); });
    openSession("boot");
    ASSERT_EQ(startCheck(), 0);
    ASSERT_TRUE(server_->waitForRequests(1, 5000));
    // A second start replaces the busy worker; finalize then finds one in flight.
    ASSERT_EQ(startCheck(), 0);
    // Both requests reaching the server shows that the second start really sent a new check.
    ASSERT_TRUE(server_->waitForRequests(2, 5000));
    closeSession();
    server_->stop();
}

// The check over https must accept the server's self-signed certificate.
TEST_F(VersionCheckExchange, HttpsWithASelfSignedCertificate) {
    serve([](const ReceivedRequest&,
             ServerConnection& c) { c.respond(200, "OK", kMultipart, multipartBody({kLine1})); },
          LoopbackHttpServer::Tls::SelfSigned);
    openSession("game");
    ASSERT_EQ(runCheck("https"), 0);
    ASSERT_EQ(tavoPatchGetNumOfPatch(handle_), 1);
    EXPECT_STREQ(element(0).url, "http://p/1.mdl");
}

TEST_F(VersionCheckExchange, OversizedBodyIsRefused) {
    // (64 << 20) + 1 = 67,108,865 bytes, one byte over 64 MiB. The check fails and reports only
    // 21040.
    const std::string huge((64u << 20) + 1, 'a');
    answer(200, "OK", kMultipart, huge);
    openSession("game");
    EXPECT_EQ(runCheck(), TAVOPATCH_FAILED);
    EXPECT_EQ(errorCodes(), (std::vector<int>{21040}));
}

}  // namespace
