// The HTTP client on WinHTTP: what the Linux side's tests cannot show here
// the same way. HTTPS goes to the Linux side's server with an untrusted
// certificate; answers WinHTTP itself refuses fail with its own error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "http/HttpExchangeSupport.h"
#include "http/HttpSession.h"
#include "http/SessionHttpClient.h"
#include "support/LoopbackHttpServer.h"

namespace tavo {
namespace {

using tavotest::codesNewestFirst;
using tavotest::ExchangeRecord;
using tavotest::LoopbackHttpServer;
using tavotest::ReceivedRequest;
using tavotest::ServerConnection;
using tavotest::waitUntil;

constexpr int kWinHttpConnectionError = 12030;
constexpr int kWinHttpInvalidServerResponse = 12152;

class HttpWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(client_.start());
        session_ = client_.session();
        ASSERT_NE(session_, nullptr);
    }

    // Records live as long as the session: closing a request reports its
    // last state change.
    ExchangeRecord& newRecord() { return *records_.emplace_back(std::make_unique<ExchangeRecord>()); }

    HttpRequest* newRequest(ExchangeRecord& record) {
        HttpRequest* request = session_->createRequest();
        if (request) record.install(*request);
        return request;
    }

    static bool run(HttpRequest& request, const std::string& url) {
        return request.open(url.c_str(), "GET") && request.send(nullptr, nullptr, 0, 0) &&
               waitUntil([&] { return !request.isBusy(); });
    }

    std::vector<std::unique_ptr<ExchangeRecord>> records_;
    SessionHttpClient client_;
    HttpSession* session_ = nullptr;
};

// The server's certificate is self-signed, expired and issued for another
// host: the security flags the client sets make WinHTTP ignore all three.
TEST_F(HttpWindowsTest, HttpsWithAnUntrustedExpiredCertificateForAnotherHostSucceeds) {
    const char* base = std::getenv("ZANTH_TLS_TEST_URL");
    ASSERT_NE(base, nullptr) << "the HTTPS test server's address is not set";
    ExchangeRecord& record = newRecord();
    HttpRequest* request = newRequest(record);
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(run(*request, std::string(base) + "secure?x=1"));
    bool succeeded = false;
    ASSERT_TRUE(request->getResult(succeeded));
    EXPECT_TRUE(succeeded) << ::testing::PrintToString(codesNewestFirst());
    EXPECT_EQ(record.statusCode(), 200);
    EXPECT_EQ(record.body(), "GET /secure?x=1");
    session_->releaseRequest(request);
}

// Where libcurl takes a status line without a reason phrase (and our parser
// refuses it with 10006), WinHTTP refuses it itself; an answer that is no
// HTTP, or none at all, is WinHTTP's invalid response. Either way the
// request fails with the service's number under its marker and 10009, and
// the answer handlers never run.
TEST_F(HttpWindowsTest, AnswersTheServiceRefusesFailWithItsError) {
    const struct {
        const char* name;
        const char* bytes;
    } cases[] = {
        {"no space after the code", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n"},
        {"no status line", "garbage without a status line\r\n\r\n"},
        {"closed without an answer", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server([&](const ReceivedRequest&, ServerConnection& connection) {
            connection.send(c.bytes);
            connection.closeAfter();
        });
        ExchangeRecord& record = newRecord();
        HttpRequest* request = newRequest(record);
        ASSERT_NE(request, nullptr);
        ASSERT_TRUE(run(*request, server.url("/odd")));
        bool succeeded = true;
        ASSERT_TRUE(request->getResult(succeeded));
        EXPECT_FALSE(succeeded);
        const std::vector<int> codes = codesNewestFirst();
        ASSERT_EQ(codes.size(), 3u) << ::testing::PrintToString(codes);
        EXPECT_TRUE(codes[0] == kWinHttpInvalidServerResponse || codes[0] == kWinHttpConnectionError)
            << codes[0];
        EXPECT_EQ(codes[1], kErrRawOsMarker);
        EXPECT_EQ(codes[2], 10009);
        EXPECT_EQ(record.statusCode(), 0) << "onHeaders must not run";
        EXPECT_TRUE(record.completions().empty());
        session_->releaseRequest(request);
    }
}

}  // namespace
}  // namespace tavo
