// The patch service through real HTTP on loopback: version check answers,
// token and signed file transfer with Range, refusals, bad manifests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "HttpServer.h"
#include "Manifest.h"
#include "MendrelWriter.h"
#include "PatchLine.h"
#include "PatchService.h"
#include "SignedLink.h"
#include "SocketClient.h"
#include "platform/SharedNames.h"
#include "support/TempDir.h"

namespace {

using namespace zanth::tools;
using tavotest::ClientConnection;
using tavotest::exchange;
using tavotest::RawAnswer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kHost = "127.0.0.1";
// Saved as the manifest's linkSecret: unique ids and links signed with it are the ones the service
// accepts, and a link signed with another secret gets 403.
constexpr const char* kSecret = "0123456789abcdef0123";

// The request header line that hands the service a unique id.
std::string uniqueIdField(const std::string& id) {
    // The line ends in CRLF so it can be passed as an extra header to get and post.
    return std::string(tavo::kUniqueIdHeader) + ": " + id + "\r\n";
}

std::string randomBytes(std::size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on every run; the same size with another seed gives a
    // different file, which the "content" manifest case uses.
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

// 268 = 12 signature bytes + 8 size and tag + a 244-byte FHDR body + 4 checksum bytes.
constexpr std::size_t kHeaderOnlyPatch = 268;  // signature and "FHDR"
// An empty chunk is just its 8 size-and-tag bytes and its 4 checksum bytes.
constexpr std::size_t kEmptyChunkBytes = 12;

// A valid patch of exactly `size` bytes (at least 280): "FHDR" and an "EOF_"
// whose ignored body fills the rest with random bytes.
std::string patchOfSize(std::size_t size, unsigned seed) {
    // For size 300 the EOF_ body is 300 - 268 - 12 = 20 random bytes.
    return mendrel::MendrelWriter()
        .fileHeader()
        .end(randomBytes(size - kHeaderOnlyPatch - kEmptyChunkBytes, seed))
        .bytes();
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, separator)) parts.push_back(piece);
    return parts;
}

// The manifest's size and hashes of patch `p` as its file now is.
void describeFile(const std::string& dir, ManifestPatch& p) {
    std::string error;
    // Fills p.patchSize and p.hashes in place from the file on disk; a failing ASSERT returns from
    // this helper only, and the caller goes on.
    ASSERT_TRUE(hashFileBlocks(dir + "/" + p.file, p.hashBlockSize, p.patchSize, p.hashes, error)) << error;
}

// Repository 1.0 -> 1.1 -> 1.2 -> 1.3; the middle patch has two hash blocks.
void writeRepository(const std::string& dir, Manifest& manifest) {
    // With 65536-byte hash blocks, 70000 bytes make two blocks (65536 + 4464), while 1000 and 300
    // make one each.
    const std::size_t sizes[] = {1000, 70000, 300};
    manifest = Manifest{};
    manifest.baseVersion = "1.0";
    manifest.linkSecret = kSecret;
    for (std::size_t i = 0; i < 3; ++i) {
        ManifestPatch p;
        p.version = "1." + std::to_string(i + 1);
        p.file = "p" + std::to_string(i + 1) + ".patch";
        // Seed i gives each file different random bytes.
        tavotest::writeFile(dir + "/" + p.file, patchOfSize(sizes[i], static_cast<unsigned>(i)));
        p.hashBlockSize = 65536;
        describeFile(dir, p);
        // Five times the patch size, so the two size fields of a listed line can be told apart.
        p.installFileSize = 5 * p.patchSize;
        manifest.patches.push_back(p);
    }
    std::string error;
    // Saved only after all three files are written and described, so the manifest's sizes and
    // hashes match the disk.
    ASSERT_TRUE(saveManifest(manifest, dir + "/" + kManifestName, error)) << error;
}

class PatchServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Manifest written;
        writeRepository(repo_.path(), written);
        std::string error;
        // loadRepository reads back what was saved and checks it against the files; manifest_ is
        // the loaded copy that the tests compare answers with.
        ASSERT_TRUE(loadRepository(repo_.path(), manifest_, error)) << error;
        service_ = std::make_unique<PatchService>(manifest_, repo_.path());
        restart(ServerLimits{});
    }

    void restart(ServerLimits limits) {
        // The old server is destroyed before the new one is built, so there are never two servers
        // at once.
        server_.reset();
        server_ = std::make_unique<HttpServer>(
            *service_,
            [this](const std::string& line) {
                // The callback runs on server threads, so log_ is touched only under logMutex_,
                // both here and in the tests.
                std::lock_guard<std::mutex> lock(logMutex_);
                log_.push_back(line);
            },
            limits);
        std::string error;
        // Port 0 lets the system pick a free port, which port() then reports.
        ASSERT_TRUE(server_->start(kHost, 0, error)) << error;
    }

    // The server's threads write the log: stop them before the log goes.
    void TearDown() override { server_.reset(); }

    // Each call opens one connection, sends the raw text and returns the parsed answer.
    RawAnswer send(const std::string& request) { return exchange(kHost, server_->port(), request); }

    RawAnswer get(const std::string& target, const std::string& extra = "") {
        // extra must hold whole header lines ending in CRLF; the last CRLF closes the head.
        return send("GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n");
    }

    RawAnswer post(const std::string& target, const std::string& body, const std::string& extra = "") {
        // Content-Length is the body's byte count; any extra headers follow it.
        return send("POST " + target + " HTTP/1.1\r\nHost: " + host() +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body);
    }

    std::string host() const { return std::string(kHost) + ":" + std::to_string(server_->port()); }

    // A game version check answers with a fresh unique id in its header, and a token request needs
    // one.
    std::string uniqueId() { return post("/http/win32/game/1.0/s1", "hash\n").field(tavo::kUniqueIdHeader); }

    // The signed address's path and query for patch `file`.
    std::string tokenTarget(const std::string& file) {
        // EXPECT rather than ASSERT because gtest's fatal assertions work only in void functions;
        // on failure the text is still returned and later checks fail.
        const RawAnswer token =
            post("/gen_token", "http://" + host() + "/patch/game/" + file, uniqueIdField(uniqueId()));
        EXPECT_EQ(token.status, 200) << token.body;
        const std::string prefix = "http://" + host();
        EXPECT_TRUE(token.body.starts_with(prefix)) << token.body;
        return token.body.substr(prefix.size());
    }

    // index is zero-based: 1 is p2.patch, the 70000-byte file with two hash blocks.
    std::string patchBytes(int index) { return tavotest::readFile(repo_ / manifest_.patches[index].file); }

    tavotest::TempDir repo_;
    Manifest manifest_;
    std::unique_ptr<PatchService> service_;
    std::unique_ptr<HttpServer> server_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(PatchServerTest, VersionCheckListsTheRestOfTheChain) {
    struct Case {
        bool game;
        std::string version;
        int status;
        std::vector<std::string> versions;  // of the listed lines
        // Only the fourth case empties it, sending the check to a path ending in '/'.
        std::string sessionId = "s1";
    };
    const Case cases[] = {
        {true, "1.0", 200, {"1.1", "1.2", "1.3"}},
        {false, "1.0", 200, {"1.1", "1.2", "1.3"}},
        {true, "1.2", 200, {"1.3"}},
        {true, "1.2", 200, {"1.3"}, ""},  // a session text without id
        {false, "1.1", 200, {"1.2", "1.3"}},
        {true, "1.3", 200, {}},
        {false, "1.3", 200, {}},
        {true, "0.9", 404, {}},
        {false, "2.0", 404, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.game ? "game " : "boot ") + c.version);
        const std::string base = "/http/win32/game/" + c.version + "/";
        // Game checks POST a hash body with the session id in the path; boot checks GET the
        // version directory with a time query.
        const RawAnswer a = c.game ? post(base + c.sessionId, "bootHash\n", "X-Hash-Check: enabled\r\n")
                                   : get(base + "?time=2015-02-09-05");
        ASSERT_EQ(a.status, c.status) << a.head;
        // Unknown versions such as 0.9 and 2.0 get 404 and have no body to check.
        if (c.status != 200) continue;
        EXPECT_EQ(a.field("X-Patch-Module"), "Mendrel");
        EXPECT_TRUE(isOwnUniqueId(a.field(tavo::kUniqueIdHeader), kSecret));
        // The last version of the chain gets 200 with an empty body, not an empty multipart.
        if (c.versions.empty()) {
            EXPECT_TRUE(a.body.empty());
            continue;
        }
        const std::string type = a.field("Content-Type");
        const std::string marker = "multipart/mixed; boundary=";
        ASSERT_TRUE(type.starts_with(marker)) << type;
        // The delimiter is the boundary with "--" in front; the closing delimiter also has "--"
        // after it.
        const std::string delimiter = "--" + type.substr(marker.size());
        ASSERT_TRUE(a.body.starts_with(delimiter + "\r\n"));
        ASSERT_TRUE(a.body.ends_with(delimiter + "--\r\n"));
        // The listed lines start after the part's own header, at the first blank line.
        const std::size_t content = a.body.find("\r\n\r\n") + 4;
        // The tail removed is the closing delimiter plus "--\r\n", which is delimiter.size() + 4
        // bytes; the CRLF before it stays with the last line, so every piece split on '\n' ends in
        // '\r'.
        const std::string part = a.body.substr(content, a.body.size() - content - delimiter.size() - 4);
        std::vector<std::string> versions;
        for (std::string line : split(part, '\n')) {
            ASSERT_TRUE(line.ends_with("\r"));
            line.pop_back();
            const std::vector<std::string> fields = split(line, '\t');
            ASSERT_EQ(fields.size(), 9u) << line;
            // Lines name patches by their target version; subtracting 1 maps that to its entry in
            // manifest_.patches, which has no entry for the base version 1.0.
            const int index = manifest_.versionIndex(fields[4]) - 1;
            ASSERT_GE(index, 0);
            const ManifestPatch& p = manifest_.patches[index];
            EXPECT_EQ(fields[0], std::to_string(p.patchSize));
            EXPECT_EQ(fields[1], std::to_string(p.installFileSize));
            EXPECT_EQ(fields[6], std::to_string(p.hashBlockSize));
            EXPECT_EQ(fields[7], p.hashes);
            // Field 8 is the unsigned address; a download needs the signed address from
            // /gen_token.
            EXPECT_EQ(fields[8], "http://" + host() + "/patch/game/" + p.file);
            versions.push_back(fields[4]);
        }
        EXPECT_EQ(versions, c.versions);
    }
}

TEST_F(PatchServerTest, UniqueIdsAreFreshAndPlatformAndRepositoryMustMatch) {
    // Two checks in a row must get different ids.
    EXPECT_NE(uniqueId(), uniqueId());
    // A platform other than win32, or a repository other than game, gets 404.
    EXPECT_EQ(post("/http/linux/game/1.0/s1", "h\n").status, 404);
    EXPECT_EQ(post("/http/win32/boot/1.0/s1", "h\n").status, 404);
}

TEST_F(PatchServerTest, TokenLeadsToTheFileWithRangeAnd416) {
    const std::string whole = patchBytes(1);
    const std::string target = tokenTarget("p2.patch");
    ASSERT_TRUE(target.starts_with("/patch/game/p2.patch?md5=")) << target;

    const RawAnswer full = get(target);
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(full.field("Content-Length"), std::to_string(whole.size()));
    // == rather than EXPECT_EQ keeps a 70000-byte body out of any failure message.
    EXPECT_TRUE(full.body == whole);

    // The range starts at the second hash block; Content-Range's end is inclusive, 70000 - 1 =
    // 69999.
    const RawAnswer tail = get(target, "Range: bytes=65536-\r\n");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.field("Content-Range"), "bytes 65536-69999/70000");
    EXPECT_TRUE(tail.body == whole.substr(65536));

    // 10-19 is inclusive at both ends, so 10 bytes.
    const RawAnswer middle = get(target, "Range: bytes=10-19\r\n");
    EXPECT_EQ(middle.status, 206);
    EXPECT_TRUE(middle.body == whole.substr(10, 10));

    // A start at or past the size of 70000 cannot be served: 416, with '*' and the full size in
    // Content-Range.
    for (const char* range : {"bytes=70000-", "bytes=90000-"}) {
        const RawAnswer refused = get(target, std::string("Range: ") + range + "\r\n");
        EXPECT_EQ(refused.status, 416) << range;
        EXPECT_EQ(refused.field("Content-Range"), "bytes */70000") << range;
    }
}

TEST_F(PatchServerTest, BadSignaturesExpiredAddressesAndForeignIdsAreForbidden) {
    const std::string target = tokenTarget("p1.patch");
    std::string tampered = target;
    // Flipping the low bit of the first md5 character changes the signature and leaves the rest of
    // the query as it was.
    tampered[tampered.find("md5=") + 4] ^= 1;
    const std::string uri = "/patch/game/p1.patch";
    // Ten seconds in the past, so a link correctly signed with kSecret is already expired.
    const uint64_t past = static_cast<uint64_t>(std::time(nullptr)) - 10;
    const std::string expired = signedLink(uri, past, kSecret);
    const std::string otherSecret = signedLink(uri, past + 1000, "another-secret-of-length");
    // Tampered, expired, foreign-signed, unsigned and malformed queries all get 403, although the
    // file exists.
    for (const std::string& t : {tampered, expired, otherSecret, uri, uri + "?md5=&expires=x"})
        EXPECT_EQ(get(t).status, 403) << t;
    // The same link with a future expiry passes, so each 403 above comes from its damage alone.
    EXPECT_EQ(get(signedLink(uri, past + 1000, kSecret)).status, 200);

    const std::string body = "http://" + host() + uri;
    // No token without a unique id header, nor with a 48-character id the service never issued.
    EXPECT_EQ(post("/gen_token", body).status, 403);
    EXPECT_EQ(post("/gen_token", body, uniqueIdField(std::string(48, 'a'))).status, 403);
    // A valid id asking for a file the manifest lacks gets 404.
    EXPECT_EQ(post("/gen_token", "http://x/patch/game/nope.patch", uniqueIdField(uniqueId())).status, 404);
}

TEST_F(PatchServerTest, RequestsItDoesNotUnderstandGet4xx) {
    const std::string h = "Host: x\r\n";
    // Malformed request lines, versions, header names and values, bad or repeated Content-Length,
    // chunked bodies, an oversized body or head, wrong methods, a path escape, the manifest
    // itself, an unknown path and a missing Host.
    const std::string cases[] = {
        "GARBAGE\r\n\r\n",
        "GET nopath HTTP/1.1\r\n\r\n",
        "GET / HTTP/2.0\r\n\r\n",
        "GET /a b HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nno colon here\r\n\r\n",
        "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n",
        "GET / HTTP/1.1\r\nX: a\nb\r\n\r\n",
        "POST /gen_token HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
        "POST /gen_token HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx",
        "POST /gen_token HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
        "POST /gen_token HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n",
        "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n",
        "DELETE /gen_token HTTP/1.1\r\n" + h + "\r\n",
        "GET /gen_token HTTP/1.1\r\n" + h + "\r\n",
        "PUT /http/win32/game/1.0/s1 HTTP/1.1\r\n" + h + "\r\n",
        "GET /http/win32/game/1.0/s1 HTTP/1.1\r\n" + h + "\r\n",
        "GET /patch/game/../manifest.json HTTP/1.1\r\n" + h + "\r\n",
        "GET /patch/game/manifest.json HTTP/1.1\r\n" + h + "\r\n",
        "GET /nothing HTTP/1.1\r\n" + h + "\r\n",
        "POST /http/win32/game/1.0/s1 HTTP/1.1\r\nContent-Length: 2\r\n\r\nh\n",  // no Host
    };
    for (const std::string& request : cases) {
        const RawAnswer a = send(request);
        // Each is refused as the client's fault: 4xx, never 5xx.
        EXPECT_GE(a.status, 400) << request.substr(0, 80);
        EXPECT_LT(a.status, 500) << request.substr(0, 80);
    }
    // A 48-character unique id shows the server still answers after all the bad requests.
    EXPECT_EQ(uniqueId().size(), 48u);  // still serving
    std::lock_guard<std::mutex> lock(logMutex_);
    // The lock keeps server threads from appending while log_ is read; each refused request and
    // the final check write exactly one line.
    EXPECT_EQ(log_.size(), std::size(cases) + 1);  // one line per request
}

TEST_F(PatchServerTest, ConcurrentDownloadsAndStopWithAClientConnected) {
    const std::string target = tokenTarget("p2.patch");
    const std::string whole = patchBytes(1);
    std::vector<std::thread> clients;
    // Atomic because all eight client threads add to it.
    std::atomic<int> same{0};
    for (int i = 0; i < 8; ++i) clients.emplace_back([&] { same += get(target).body == whole ? 1 : 0; });
    for (auto& t : clients) t.join();
    EXPECT_EQ(same, 8);
    // A connection that never sends its request must not hold stop() up.
    std::thread idle([this] { exchange(kHost, server_->port(), "GET / HTTP/1.1\r\n"); });
    // The pause lets the server accept the idle connection before stop() begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    server_->stop();
    // exchange returns once the server closes the idle connection.
    idle.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Each connection has the deadline for its head (and again for its body);
// a head or line that grows too long is refused at once.
TEST_F(PatchServerTest, SlowOrEndlessRequestsAreAnsweredByTheDeadline) {
    constexpr milliseconds kDeadline(1000);
    constexpr milliseconds kTrickleGap(100);
    // A one-second head deadline keeps the deadline cases short.
    restart({.maxConnections = 8, .headTimeout = kDeadline});
    struct Case {
        const char* name;
        std::string sent;
        bool trickle;  // one byte every kTrickleGap
        int status;
        bool atDeadline;  // else at once
    };
    const Case cases[] = {
        {"half a head", "POST /http/win32/game/1.0/s1 HTTP/1.1\r\nHost: x\r\n", false, 408, true},
        {"nothing", "", false, 408, true},
        {"a trickle", "GET /http/win32/game/1.0/?time=2015-02-09-05 HTTP/1.1\r\n", true, 408, true},
        {"a missing body", "POST /gen_token HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", false, 408,
         true},
        {"5000 bytes without a line end", std::string(5000, 'G'), false, 431, false},
        {"a line too long", "GET / HTTP/1.1\r\nX: " + std::string(5000, 'a') + "\r\n", false, 431, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        ClientConnection client(kHost, server_->port());
        ASSERT_TRUE(client.connected());
        if (c.trickle) {
            // The trickle stops early once the server closes; its 55-byte request would take 5.5 s
            // at one byte per 100 ms, so a 408 near 1 s shows the deadline counts from the start
            // of the head, not from the last byte.
            for (std::size_t i = 0; i < c.sent.size() && !client.awaitClose(kTrickleGap); ++i)
                client.send(c.sent.substr(i, 1));
        } else {
            client.send(c.sent);
        }
        // Three seconds leaves room beyond the one-second deadline.
        EXPECT_TRUE(client.awaitClose(3 * kDeadline));
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(client.answer().status, c.status);
        if (c.atDeadline) {
            // Deadline cases must close between 950 ms and 2 s; overlong input must be refused in
            // under 500 ms.
            EXPECT_GE(elapsed, kDeadline - milliseconds(50));
            EXPECT_LT(elapsed, kDeadline + milliseconds(1000));
        } else {
            EXPECT_LT(elapsed, kDeadline / 2);
        }
    }
}

// More idle connections than the limit: the service holds at most the limit
// of them, the oldest first give way (408), none outlives the deadline, and a
// version check and a token request are answered in the middle of it.
TEST_F(PatchServerTest, AFloodOfIdleConnectionsDoesNotStarveGoodClients) {
    constexpr std::size_t kLimit = 16;
    constexpr milliseconds kDeadline(3000);
    restart({.maxConnections = kLimit, .headTimeout = kDeadline});
    const auto start = Clock::now();
    std::vector<std::unique_ptr<ClientConnection>> idle;
    // 48 connections, three times the limit, each stuck halfway through its head.
    for (std::size_t i = 0; i < 3 * kLimit; ++i) {
        idle.push_back(std::make_unique<ClientConnection>(kHost, server_->port()));
        ASSERT_TRUE(idle.back()->send("GET /http/win32/game/1.0/ HTTP/1.1\r\nHost: x\r\n"));
    }
    const auto closedCount = [&] {
        std::size_t closed = 0;
        for (auto& c : idle) closed += c->awaitClose(milliseconds(0)) ? 1 : 0;
        return closed;
    };
    // Wait at most 1.5 s, half the deadline, so evictions cannot be mistaken for timeouts.
    while (closedCount() < 2 * kLimit && Clock::now() - start < kDeadline / 2)
        std::this_thread::sleep_for(milliseconds(10));
    // Exactly 32 closed: the service keeps 16.
    EXPECT_EQ(closedCount(), 2 * kLimit);
    // The first 32 opened must be the ones closed.
    for (std::size_t i = 0; i < 2 * kLimit; ++i)
        EXPECT_TRUE(idle[i]->closed()) << "the oldest give way first: " << i;

    // Both good requests must be answered before the deadline while the flood still holds its
    // places.
    const RawAnswer check = post("/http/win32/game/1.0/s1", "hash\n");
    EXPECT_EQ(check.status, 200);
    const RawAnswer token = post("/gen_token", "http://" + host() + "/patch/game/p1.patch",
                                 uniqueIdField(check.field(tavo::kUniqueIdHeader)));
    EXPECT_EQ(token.status, 200) << token.body;
    EXPECT_LT(Clock::now() - start, kDeadline);
    // At least 14 idle connections stay open; the two good requests may each push out one more of
    // them.
    EXPECT_GE(idle.size() - closedCount(), kLimit - 2);  // the flood still holds its places

    // The deadline then closes the rest; allow up to 5 s from the start.
    while (closedCount() < idle.size() && Clock::now() - start < kDeadline + milliseconds(2000))
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(closedCount(), idle.size());
    // Every idle connection, whether evicted or timed out, gets 408.
    for (auto& c : idle) EXPECT_EQ(c->answer().status, 408);
}

TEST(PatchRepository, BadManifestsAreRefusedNamingFileAndProblem) {
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> spoil;
        std::string fileInMessage;
        std::string problem;
    };
    // Builds a spoiler that replaces the first occurrence of `from` in the saved manifest; its
    // ASSERT ends only that lambda.
    const auto replaceInManifest = [](const std::string& from, const std::string& to) {
        return [from, to](const std::string& dir) {
            std::string text = tavotest::readFile(dir + "/manifest.json");
            const std::size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
            tavotest::writeFile(dir + "/manifest.json", text);
        };
    };
    // "twice" turns the first "1.2" into "1.1"; "size" writes 301 bytes where 300 are recorded;
    // "content" keeps 300 bytes but uses seed 9 instead of 2, so the hashes differ.
    const Case cases[] = {
        {"not json", [](const std::string& d) { tavotest::writeFile(d + "/manifest.json", "{\"a\":"); },
         "manifest.json", "not valid JSON"},
        {"missing", [](const std::string& d) { std::filesystem::remove(d + "/manifest.json"); },
         "manifest.json", "cannot be read"},
        {"no base", replaceInManifest("\"baseVersion\"", "\"base\""), "manifest.json",
         "baseVersion: missing"},
        {"short secret", replaceInManifest(kSecret, "short"), "manifest.json", "linkSecret"},
        {"twice", replaceInManifest("\"1.2\"", "\"1.1\""), "manifest.json", "appears twice"},
        {"patch gone", [](const std::string& d) { std::filesystem::remove(d + "/p2.patch"); }, "p2.patch",
         "missing"},
        {"size", [](const std::string& d) { tavotest::writeFile(d + "/p3.patch", patchOfSize(301, 9)); },
         "p3.patch", "differs from patchSize"},
        {"content", [](const std::string& d) { tavotest::writeFile(d + "/p3.patch", patchOfSize(300, 9)); },
         "p3.patch", "block hashes differ"},
        {"path in file", replaceInManifest("\"p1.patch\"", "\"../p1.patch\""), "manifest.json", "file:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh repository for each case, so one spoilt case cannot affect the next.
        tavotest::TempDir dir;
        Manifest manifest;
        writeRepository(dir.path(), manifest);
        c.spoil(dir.path());
        std::string error;
        EXPECT_FALSE(loadRepository(dir.path(), manifest, error));
        EXPECT_NE(error.find(c.fileInMessage), std::string::npos) << error;
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    }
}

struct ProgramRun {
    int status = -1;  // exit status; -1: did not exit normally
    std::string errors;
};

// Runs zanth-patch-server on 127.0.0.1 with `arguments` and, unless 0, an
// open-file limit of `openFiles`; once it listens it is stopped with SIGTERM.
ProgramRun runServer(const tavotest::TempDir& dir, std::vector<std::string> arguments, rlim_t openFiles = 0) {
    const std::string server = ZANTH_PATCH_SERVER, log = dir / "err.txt";
    // Port 0 lets the program pick its own port, which its listening line reports.
    arguments.insert(arguments.begin(), {server, "--listen", "127.0.0.1:0"});
    std::vector<char*> argv;
    // argv points into the strings of arguments, which stay unchanged until execv or return.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::filesystem::remove(log);
    const pid_t child = fork();
    if (child == 0) {
        // In the child, stderr goes to err.txt so the parent can read the program's messages.
        const int errors = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Soft and hard limits are both set to openFiles; 0 keeps the inherited limit.
        const rlimit limit{openFiles, openFiles};
        if (errors < 0 || ::dup2(errors, STDERR_FILENO) < 0 ||
            (openFiles != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0))
            _exit(126);
        ::execv(server.c_str(), argv.data());
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    pid_t ended = 0;
    // Polls for up to 200 × 25 ms = 5 s: a program that refuses its setup exits by itself, and one
    // that logs its listening line is sent SIGTERM.
    for (int i = 0; i < 200 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i) {
        if (tavotest::pathExists(log) &&
            tavotest::readFile(log).find(" on 127.0.0.1:") != std::string::npos) {
            ::kill(child, SIGTERM);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // If the program is still running, wait for its end; if that wait fails, status stays -1 and
    // errors stays empty.
    if (ended == 0 && ::waitpid(child, &status, 0) != child) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = tavotest::readFile(log);
    return run;
}

// The manifest describes each spoilt file as it is: only reading the patch
// through shows the damage.
TEST(PatchServerProgram, RefusesAPatchThatDoesNotReadThroughAtStart) {
    struct Case {
        const char* name;
        std::function<std::string(std::string)> spoil;
        std::string problem;
    };
    const Case cases[] = {
        {"cut at a chunk boundary", [](std::string b) { return b.substr(0, kHeaderOnlyPatch); },
         "p2.patch: ends without its EOF_ chunk"},
        {"wrong checksum",
         [](std::string b) {
             // size - 5 is the last byte of the EOF_ body, just before its 4-byte checksum; after
             // FHDR, EOF_ is chunk 2.
             b[b.size() - 5] ^= 1;
             return b;
         },
         "p2.patch: checksum of chunk 2 wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavotest::TempDir dir;
        Manifest manifest;
        writeRepository(dir.path(), manifest);
        ManifestPatch& p = manifest.patches[1];
        tavotest::writeFile(dir / p.file, c.spoil(tavotest::readFile(dir / p.file)));
        // The spoilt file is described afresh, so the manifest's size and hashes match it and only
        // reading through the chunks finds the damage.
        describeFile(dir.path(), p);
        std::string error;
        ASSERT_TRUE(saveManifest(manifest, dir / kManifestName, error)) << error;
        const ProgramRun run = runServer(dir, {"--repository", dir.path()});
        // A refused repository exits 1, and the message names the file by its full path.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find(dir / c.problem), std::string::npos) << run.errors;
    }
}

// Bad values are refused; a connection limit that the open-file limit cannot
// serve is refused when asked for and lowered when it is the default.
TEST(PatchServerProgram, ConnectionLimitAndHeadTimeoutOptions) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        rlim_t openFiles;
        int status;
        std::string message;
    };
    // Bad values exit 2; good ones report their limits and exit 0 on SIGTERM; the expected counts
    // fit two files per connection plus 32: 2 × 100 + 32 = 232 > 200, and 2 × 84 + 32 = 200.
    const Case cases[] = {
        {"no connections", {"--max-connections", "0"}, 0, 2, "bad argument '--max-connections 0'"},
        {"a timeout with a unit", {"--head-timeout", "5s"}, 0, 2, "bad argument '--head-timeout 5s'"},
        {"a timeout over an hour", {"--head-timeout", "3601"}, 0, 2, "bad argument '--head-timeout 3601'"},
        {"given",
         {"--max-connections", "50", "--head-timeout", "7"},
         0,
         0,
         "(at most 50 connections; head timeout 7 s)"},
        {"the defaults", {}, 4096, 0, "(at most 1024 connections; head timeout 5 s)"},
        {"more than the files allow",
         {"--max-connections", "100"},
         200,
         2,
         "100 connections need 232 open files, but the limit is 200"},
        {"the default lowered",
         {},
         200,
         0,
         "(at most 84 connections, lowered to fit the open-file limit 200; head timeout 5 s)"},
    };
    // One repository serves every case; only the arguments and the open-file limit change.
    tavotest::TempDir dir;
    Manifest manifest;
    writeRepository(dir.path(), manifest);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--repository", dir.path()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = runServer(dir, arguments, c.openFiles);
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    }
}

// The program itself: refuses a bad repository at start, and stops cleanly
// with status 0 on SIGTERM.
TEST(PatchServerProgram, RefusesBadRepositoryAndStopsOnSigterm) {
    tavotest::TempDir dir;
    Manifest manifest;
    writeRepository(dir.path(), manifest);
    // A one-byte p1.patch differs from the size in the manifest.
    tavotest::writeFile(dir / "p1.patch", "x");
    const std::string server = ZANTH_PATCH_SERVER;
    // Runs through the shell with stderr sent to err.txt, quoting each path.
    const std::string refused = "'" + server + "' --repository '" + dir.path() +
                                "' --listen 127.0.0.1:0 2>'" + (dir / "err.txt") + "'";
    // std::system returns a wait status, from which WEXITSTATUS takes the exit code.
    EXPECT_EQ(WEXITSTATUS(std::system(refused.c_str())), 1);
    EXPECT_NE(tavotest::readFile(dir / "err.txt").find("p1.patch: size 1 differs"), std::string::npos);

    // Rewrites the repository whole, so the second run can start.
    writeRepository(dir.path(), manifest);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string log = dir / "log.txt";
        freopen(log.c_str(), "w", stderr);
        // A second loopback address, which the listening line checked below must show.
        execl(server.c_str(), server.c_str(), "--repository", dir.path().c_str(), "--listen", "127.0.0.3:0",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto listening = [&] {
        return tavotest::pathExists(dir / "log.txt") &&
               tavotest::readFile(dir / "log.txt").find(" on 127.0.0.3:") != std::string::npos;
    };
    // Waits up to 100 × 50 ms = 5 s for the listening line; SIGTERM is sent either way.
    for (int i = 0; i < 100 && !listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // SIGTERM is signal 15; the program must exit normally with 0 and log the signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(tavotest::readFile(dir / "log.txt").find("stopped on signal 15"), std::string::npos);
}

}  // namespace
