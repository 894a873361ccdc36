// Patch downloads end to end through the exported functions: a token server
// and a file server on a loopback address of their own at port 80, real
// files in a temporary download directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NginxServer.h"
#include "codes/Codes.h"
#include "download/PatchInfoRecord.h"
#include "interface/PatchSession.h"
#include "interface/SessionTable.h"
#include "platform/SharedNames.h"
#include "platform/Sha1.h"
#include "support/LoopbackHttpServer.h"
#include "support/SmallTmpfs.h"
#include "support/TempDir.h"
#include "tavoPatch.h"

namespace {

using tavotest::LoopbackHttpServer;
using tavotest::ReceivedRequest;
using tavotest::ServerConnection;

// This is the hash block size used by element() and by the tests' byte offsets. The default
// 2500000-byte file makes three blocks of 1000000, 1000000 and 500000 bytes.
constexpr uint64_t kBlock = 1000000;
// Capacity handed to tavoPatchGetErrorCodes; errorCodes() keeps only as many entries as the call
// reports.
constexpr int kMaxCodes = 20;
// Upper bound for one download in finish(); once it passes, the test records a failure and
// cancels.
constexpr auto kDeadline = std::chrono::seconds(30);
const std::string kFilePath = "/files/a/seg/D2015.patch";

// Each byte is bits 16 to 23 of a linear congruential state seeded with 12345. Every run therefore
// gets the same content, and one changed byte changes only its own block's digest.
std::string patternBytes(std::size_t size) {
    std::string s(size, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// Builds the patch list's hash text: one 40-digit hex SHA-1 per block, joined by commas, with the
// last block allowed to be short. For 2500000 bytes and block 1000000 this gives three digests and
// 122 characters.
std::string hashText(const std::string& content, uint64_t block) {
    std::string out;
    for (uint64_t at = 0; at < content.size(); at += block) {
        if (!out.empty()) out += ",";
        out += tavo::Sha1::toHex(
            tavo::Sha1::of(content.data() + at, std::min<uint64_t>(block, content.size() - at)));
    }
    return out;
}

// Copies the library's error codes into a zeroed array, then keeps the first n as a vector.
std::vector<int> errorCodes() {
    int codes[kMaxCodes] = {};
    const int n = tavoPatchGetErrorCodes(codes, kMaxCodes);
    return std::vector<int>(codes, codes + n);
}

bool hasCode(int code) {
    for (int c : errorCodes())
        if (c == code) return true;
    return false;
}

// One server per test address: "/gen_token" answers with the file's address,
// every other GET is served from `content` (Range honoured unless told not to).
class DownloadExchange : public ::testing::Test {
protected:
    // The default file is 2500000 bytes, or three blocks; tests that need five blocks replace
    // content_ before calling serve().
    void SetUp() override { content_ = patternBytes(2500000); }
    // Finalizes the session only if serve() obtained a handle, then shuts the server down.
    void TearDown() override {
        if (handle_ >= 0) {
            EXPECT_EQ(tavoPatchFinalize(handle_), 0);
        }
        server_.reset();
    }

    // Must run before any download: it starts the server on the test's own address at port 80,
    // then opens a "game" session.
    void serve(const char* address) {
        server_ = std::make_unique<LoopbackHttpServer>(
            [this](const ReceivedRequest& r, ServerConnection& c) { answer(r, c); },
            LoopbackHttpServer::Tls::Off, address, 80);
        handle_ = tavoPatchInitialize("game", "file/1/0a");
        ASSERT_GE(handle_, 0);
        // The token request is expected at this address, and every request must carry u-42 in
        // X-Patch-Unique-Id, as the first test checks.
        tavo::KindState& state = tavo::findSession(handle_)->current();
        state.versionCheck.server = address;
        state.results.uniqueId = "u-42";
    }

    // Runs for each request the server receives. The checks apply in order: the token, then a
    // one-time corruption of the body, then the first failure mode set, and only otherwise a
    // normal answer that honours Range.
    void answer(const ReceivedRequest& r, ServerConnection& c) {
        if (r.target == "/gen_token") {
            // A token status other than 200 is sent with an empty body; the tests then expect that
            // status among the error codes.
            if (tokenStatus_ != 200) return c.respond(tokenStatus_, "Error", {}, "");
            return c.respond(200, "OK", {},
                             tokenAnswer_.empty() ? server_->url(kFilePath) + "\r\n" : tokenAnswer_);
        }
        std::string body = content_;
        // Only the first file answer is damaged; later requests get clean bytes, so a retry can
        // succeed.
        if (corruptOnce_ && !corrupted_) {
            corrupted_ = true;
            body[2 * kBlock + 10] ^= 0x55;  // third block
        }
        // Sends the whole file with 200 even when a Range was asked for, so the byte count no
        // longer fits the requested range.
        if (ignoreRange_) return c.respond(200, "OK", {}, body);
        auto sendHead = [&c](const std::string& length) {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n");
        };
        // Sends the header text exactly as given, then every byte, and closes the connection so
        // the client sees the end of the body.
        if (!lengthText_.empty()) {
            sendHead(lengthText_);
            c.send(body);
            return c.closeAfter();
        }
        // Announces the full length, sends only dropAt_ bytes, then cuts the connection in the
        // middle of the body.
        if (dropAt_ != 0) {
            sendHead(std::to_string(body.size()));
            c.send(body.substr(0, dropAt_));
            return c.drop();
        }
        // Sends 100000 bytes, then keeps the connection open without sending more, so the download
        // stays busy until it is cancelled.
        if (holdBody_) {
            sendHead(std::to_string(body.size()));
            c.send(body.substr(0, 100000));
            return c.hold();
        }
        // In the normal path serveFile applies the request's Range to body; the complete-file test
        // expects a 416 from it for a range that starts at the end.
        c.serveFile(r, body);
    }

    // memset zeroes every field not set here, including the strings' terminators, and strncpy
    // stops at size minus 1 so the last byte stays zero. The url is only sent as the token
    // request's body; the file itself is fetched from the token answer.
    PatchElement element(uint64_t block = kBlock) {
        PatchElement e;
        std::memset(&e, 0, sizeof e);
        e.patchSize = content_.size();
        e.hashBlockSize = block;
        std::strcpy(e.url, "http://origin/x/seg/D2015.patch");
        const std::string hashes = hashText(content_, block);
        std::strncpy(e.hashes, hashes.c_str(), sizeof e.hashes - 1);
        return e;
    }
    // A nonzero return means the start was refused, and there is nothing to poll.
    int start(const PatchElement& e) { return tavoPatchDownloadStart(handle_, &e, dir_.path().c_str()); }
    // Polls like the launcher (faster), then reads the response.
    int finish(std::string* path = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        DownloadProgress progress{};
        // After a missed deadline the loop cancels but keeps polling until the thread reports not
        // busy, so the response is always read from a finished download.
        while (tavoPatchDownloadIsBusy(handle_, &progress) == 1) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "download still busy";
                tavoPatchDownloadCancel(handle_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Keeps the progress filled in by the last poll, the one that reported the download was no
        // longer busy; the tests check already, size and total from it.
        lastProgress_ = progress;
        char buffer[1024] = {};
        // On success the buffer receives the patch file's path, which the tests compare with
        // patchPath().
        const int rc = tavoPatchDownloadGetResponse(handle_, buffer, sizeof buffer);
        if (path) *path = buffer;
        return rc;
    }
    // A refused start's code is returned as it is, with no polling.
    int run(const PatchElement& e, std::string* path = nullptr) {
        const int started = start(e);
        return started == 0 ? finish(path) : started;
    }
    // Both the patch list url and kFilePath end in seg/D2015.patch, the two path pieces that the
    // local names are built from.
    std::string patchPath() const { return dir_ / "zanthpatch/seg/patch/D2015.patch"; }
    std::string infoPath() const { return patchPath() + tavo::kInfoSuffix; }
    // A record file shorter than kInfoRecordSize leaves the rest of raw zeroed instead of reading
    // past it, and the EXPECT reports the wrong size.
    tavo::PatchInfoRecord info() const {
        const std::string bytes = tavotest::readFile(infoPath());
        EXPECT_EQ(bytes.size(), tavo::kInfoRecordSize);
        tavo::PatchInfoRecord::Bytes raw{};
        std::memcpy(raw.data(), bytes.data(), std::min(bytes.size(), raw.size()));
        return tavo::PatchInfoRecord::fromBytes(raw);
    }
    void writeInfo(const tavo::PatchInfoRecord& r) {
        const auto bytes = r.toBytes();
        tavotest::writeFile(infoPath(), std::string(bytes.begin(), bytes.end()));
    }
    // Builds the record an earlier run would leave after verifying `verified` blocks. Digests are
    // computed from content_, one for each 41 characters of hash text (40 digits and a comma). For
    // five blocks the text is 204 characters, so i runs from 0 to 4 and hashCount is (204 + 1) /
    // 41 = 5.
    tavo::PatchInfoRecord recordFor(const PatchElement& e, uint64_t verified) {
        tavo::PatchInfoRecord r;
        r.enabled = 1;
        r.hashBlockSize = e.hashBlockSize;
        r.patchSize = e.patchSize;
        r.verifiedBlocks = verified;
        // Saved now, so the record is not rejected as too old unless a test ages it on purpose.
        r.saveTime = static_cast<uint64_t>(std::time(nullptr));
        const std::string hashes = e.hashes;
        for (std::size_t i = 0; i * 41 < hashes.size(); ++i)
            r.hashes[i] =
                tavo::Sha1::of(content_.data() + i * e.hashBlockSize,
                               std::min<uint64_t>(e.hashBlockSize, content_.size() - i * e.hashBlockSize));
        r.hashCount = (hashes.size() + 1) / 41;
        return r;
    }
    // Keeps only requests for the file's path and leaves out the token POSTs, so counts and Range
    // checks see the file transfers alone.
    std::vector<ReceivedRequest> fileRequests() const {
        std::vector<ReceivedRequest> out;
        for (const ReceivedRequest& r : server_->requests())
            if (r.target == kFilePath) out.push_back(r);
        return out;
    }

    tavotest::TempDir dir_;
    std::unique_ptr<LoopbackHttpServer> server_;
    int handle_ = -1;
    std::string content_;
    // Any value other than 200 makes answer() fail the token request with that status.
    int tokenStatus_ = 200;
    std::string tokenAnswer_;
    // corruptOnce_ arms a single damaged answer, and corrupted_ records that it has been sent.
    bool corruptOnce_ = false;
    bool corrupted_ = false;
    bool ignoreRange_ = false;
    bool holdBody_ = false;
    // Zero means no drop; any other value is the byte count after which the connection is cut.
    std::size_t dropAt_ = 0;
    std::string lengthText_;  // a Content-Length of the server's own, then the whole file
    DownloadProgress lastProgress_{};
};

TEST_F(DownloadExchange, FreshDownloadVerifiesAndWritesTheInfoFile) {
    serve("127.0.0.2");
    std::string path;
    ASSERT_EQ(run(element(), &path), 0) << ::testing::PrintToString(errorCodes());
    EXPECT_EQ(path, patchPath());
    EXPECT_TRUE(tavotest::readFile(patchPath()) == content_);

    const std::vector<ReceivedRequest> all = server_->requests();
    // Exactly one token request, then one file request; a fresh download sends no Range.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].method, "POST");
    EXPECT_EQ(all[0].target, "/gen_token");
    // The header's name spelled out, as the service expects it on the wire.
    EXPECT_EQ(all[0].header("X-Patch-Unique-Id"), "u-42");
    // The token request's body is the patch list url exactly as given.
    EXPECT_EQ(all[0].body, "http://origin/x/seg/D2015.patch");
    EXPECT_EQ(all[1].method, "GET");
    EXPECT_EQ(all[1].header("X-Patch-Unique-Id"), "u-42");
    EXPECT_FALSE(all[1].hasHeader("Range"));

    const tavo::PatchInfoRecord r = info();
    EXPECT_EQ(r.enabled, 1u);
    EXPECT_EQ(r.recordSize, 5200u);
    EXPECT_EQ(r.verifiedBlocks, 3u);
    EXPECT_EQ(r.hashCount, 3u);
    EXPECT_EQ(r.patchSize, content_.size());
    EXPECT_EQ(r.lastError, 0u);
    EXPECT_EQ(r.resumeCount, 0u);
    EXPECT_LE(static_cast<uint64_t>(std::time(nullptr)) - r.saveTime, 60u);
    // The file was delivered in full, so the bytes already present and the bytes transferred add
    // up to its size.
    EXPECT_EQ(lastProgress_.already + lastProgress_.size, content_.size());
    EXPECT_EQ(lastProgress_.total, content_.size());
}

// 3500000 bytes are on disk with three blocks recorded. The half block past the record is kept,
// the transfer resumes at 3500000, all five blocks end up verified, and the resume is counted
// once.
TEST_F(DownloadExchange, InterruptedTransferResumesAfterTheVerifiedBlocks) {
    content_ = patternBytes(5000000);
    serve("127.0.0.3");
    const PatchElement e = element();
    tavotest::writeFile(patchPath(), content_.substr(0, 3500000));
    writeInfo(recordFor(e, 3));
    ASSERT_EQ(run(e), 0) << ::testing::PrintToString(errorCodes());
    const auto files = fileRequests();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].header("Range"), "bytes=3500000-");
    EXPECT_TRUE(tavotest::readFile(patchPath()) == content_);
    EXPECT_EQ(lastProgress_.already, 3500000u);
    EXPECT_EQ(info().verifiedBlocks, 5u);
    EXPECT_EQ(info().resumeCount, 1u);
}

// A run stopped after writing blocks but before recording them leaves whole
// blocks on disk past the record: they are checked and kept, and from the
// first damaged one the bytes are fetched again.
TEST_F(DownloadExchange, UnrecordedBlocksOnDiskAreCheckedAndKept) {
    content_ = patternBytes(5000000);
    serve("127.0.0.13");
    const PatchElement e = element();
    struct Case {
        const char* what;
        std::size_t damagedAt;
        const char* range;
    };
    // The record says one block in both cases. The intact case keeps all 3500000 bytes. The damage
    // at 2000007 lies in the third block, so the request starts at that block's beginning,
    // 2000000.
    for (const Case c : {Case{"intact", 0, "bytes=3500000-"},
                         Case{"third block damaged", 2 * kBlock + 7, "bytes=2000000-"}}) {
        SCOPED_TRACE(c.what);
        std::string onDisk = content_.substr(0, 3500000);
        if (c.damagedAt != 0) onDisk[c.damagedAt] ^= 0x21;
        tavotest::writeFile(patchPath(), onDisk);
        // The earlier pass left a complete file, which writeFile replaces with this pass's partial
        // bytes and record.
        writeInfo(recordFor(e, 1));
        ASSERT_EQ(run(e), 0) << ::testing::PrintToString(errorCodes());
        const auto files = fileRequests();
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(files.back().header("Range"), c.range);
        EXPECT_TRUE(tavotest::readFile(patchPath()) == content_);
        EXPECT_EQ(info().verifiedBlocks, 5u);
    }
}

// In each case the record must be ignored: the request carries no Range, and the resume count
// starts again at zero.
TEST_F(DownloadExchange, OldOrOftenResumedRecordsBeginFromZero) {
    content_ = patternBytes(5000000);
    serve("127.0.0.4");
    const PatchElement e = element();
    struct Case {
        const char* what;
        uint64_t age;
        uint64_t resumes;
    };
    for (const Case c : {Case{"older than a day", 86401, 0}, Case{"64 resumes", 0, 64}}) {
        SCOPED_TRACE(c.what);
        tavotest::writeFile(patchPath(), content_.substr(0, 3500000));
        tavo::PatchInfoRecord r = recordFor(e, 3);
        // 86401 seconds puts the save time one second more than a day in the past.
        r.saveTime -= c.age;
        r.resumeCount = c.resumes;
        writeInfo(r);
        // Counted before the run, because requests from the earlier case stay in the server's
        // list.
        const std::size_t before = fileRequests().size();
        ASSERT_EQ(run(e), 0) << ::testing::PrintToString(errorCodes());
        const auto files = fileRequests();
        ASSERT_EQ(files.size(), before + 1);
        EXPECT_FALSE(files.back().hasHeader("Range"));
        EXPECT_TRUE(tavotest::readFile(patchPath()) == content_);
        EXPECT_EQ(info().resumeCount, 0u);
    }
}

// The first run completes the file. The second finds it whole and asks from its end,
// bytes=2500000-, which the server refuses with 416, yet the call still succeeds with the same
// path.
TEST_F(DownloadExchange, CompleteFileAnsweredWith416Succeeds) {
    serve("127.0.0.5");
    const PatchElement e = element();
    ASSERT_EQ(run(e), 0);
    std::string path;
    ASSERT_EQ(run(e, &path), 0) << ::testing::PrintToString(errorCodes());
    EXPECT_EQ(path, patchPath());
    const auto files = fileRequests();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].header("Range"), "bytes=2500000-");
    EXPECT_TRUE(tavotest::readFile(patchPath()) == content_);
}

// A 200 answer with the whole file to a Range request must fail with the length mismatch and empty
// the patch file. The next run then starts without a Range and ends byte-identical.
TEST_F(DownloadExchange, ServerIgnoringRangeFailsTruncatesAndRestartsFromZero) {
    content_ = patternBytes(5000000);
    serve("127.0.0.6");
    const PatchElement e = element();
    tavotest::writeFile(patchPath(), content_.substr(0, 3500000));
    writeInfo(recordFor(e, 3));
    ignoreRange_ = true;
    EXPECT_EQ(run(e), 90000);
    EXPECT_TRUE(hasCode(tavo::kErrLengthMismatch));
    EXPECT_EQ(tavotest::readFile(patchPath()).size(), 0u);
    ignoreRange_ = false;
    ASSERT_EQ(run(e), 0);
    EXPECT_FALSE(fileRequests().back().hasHeader("Range"));
    EXPECT_TRUE(tavotest::readFile(patchPath()) == content_);
}

// The third block of a file under 3 MiB fails once: the first two blocks are
// on disk and counted, the retry fetches only the rest.
TEST_F(DownloadExchange, CorruptedBlockIsRecordedAndTheRetryEndsByteIdentical) {
    serve("127.0.0.7");
    corruptOnce_ = true;
    const PatchElement e = element();
    EXPECT_EQ(run(e), 90000);
    EXPECT_TRUE(hasCode(tavo::kErrBlockMismatch)) << ::testing::PrintToString(errorCodes());
    const tavo::PatchInfoRecord r = info();
    // The record keeps the failure's code and only the two good blocks, while the file on disk may
    // hold more bytes than that.
    EXPECT_EQ(r.lastError, 20495u);
    EXPECT_EQ(r.verifiedBlocks, 2u);
    EXPECT_GE(tavotest::readFile(patchPath()).size(), 2 * kBlock);

    ASSERT_EQ(run(e), 0) << ::testing::PrintToString(errorCodes());
    EXPECT_EQ(fileRequests().back().header("Range"), "bytes=2000000-");
    EXPECT_TRUE(tavotest::readFile(patchPath()) == content_);
    EXPECT_EQ(info().lastError, 0u);
    EXPECT_EQ(info().verifiedBlocks, 3u);
}

// Each malformed hash text must be refused by the start itself, with exactly one code and no
// request. The cases are 257 pieces, an empty text, a trailing empty piece, and a non-hex digit.
TEST_F(DownloadExchange, BadHashListsRefuseTheStart) {
    serve("127.0.0.8");
    PatchElement e = element();
    const std::string many(256, ',');  // 257 pieces
    struct Case {
        std::string hashes;
        int code;
    };
    for (const Case& c : {Case{many, 20520}, Case{"", 20521}, Case{std::string(40, 'a') + ",", 20521},
                          Case{std::string(39, 'a') + "g", 20521}}) {
        // strncpy pads the rest of the field with zeros, so nothing from the previous case's text
        // remains.
        std::strncpy(e.hashes, c.hashes.c_str(), sizeof e.hashes - 1);
        EXPECT_EQ(start(e), 90000);
        EXPECT_EQ(errorCodes(), std::vector<int>{c.code});
    }
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(DownloadExchange, FailuresOfTheExchange) {
    content_ = patternBytes(5000000);
    serve("127.0.0.9");
    const PatchElement e = element();
    // A failing token request reports its HTTP status as an error code.
    tokenStatus_ = 500;
    EXPECT_EQ(run(e), 90000);
    EXPECT_TRUE(hasCode(500)) << ::testing::PrintToString(errorCodes());
    tokenStatus_ = 200;

    // The first staged piece (3 blocks and a part) reached the disk; the
    // retry re-hashes the part and asks from the end of the piece.
    dropAt_ = 4000000;
    EXPECT_EQ(run(e), 90000);
    EXPECT_FALSE(errorCodes().empty());
    EXPECT_EQ(info().verifiedBlocks, 3u);
    // 3145728 is 3 * 1048576: three whole blocks plus 145728 bytes of the fourth.
    EXPECT_EQ(tavotest::readFile(patchPath()).size(), 3145728u);
    dropAt_ = 0;
    ASSERT_EQ(run(e), 0) << ::testing::PrintToString(errorCodes());
    // The retry asks from the end of the bytes on disk, not from the end of the last verified
    // block.
    EXPECT_EQ(fileRequests().back().header("Range"), "bytes=3145728-");
    EXPECT_TRUE(tavotest::readFile(patchPath()) == content_);
}

// A Content-Length past 64 bits is no length a patch file can have: it must
// not wrap around into the length the patch list announced.
TEST_F(DownloadExchange, OversizedContentLengthIsALengthMismatch) {
    serve("127.0.0.17");
    lengthText_ = "18446744073712051616";  // 2^64 + the file's 2500000 bytes
    EXPECT_EQ(run(element()), 90000);
    EXPECT_TRUE(hasCode(tavo::kErrLengthMismatch)) << ::testing::PrintToString(errorCodes());
    EXPECT_EQ(tavotest::readFile(patchPath()).size(), 0u);
}

// Each token answer points at a name the path pieces must not yield: dot segments, percent-encoded
// dots or slashes, a backslash, or an empty last piece. None of them may reach the file server.
TEST_F(DownloadExchange, HostileFileNamesAreRefused) {
    serve("127.0.0.10");
    for (const char* tail : {"/files/a/seg/..", "/files/a/../x.patch", "/files/a/seg/%2e%2e",
                             "/files/a/seg/..%5cx.patch", "/files/a/%2F/x.patch", "/files/a/seg/"}) {
        SCOPED_TRACE(tail);
        tokenAnswer_ = server_->url(tail);
        EXPECT_EQ(run(element()), 90000);
        EXPECT_TRUE(hasCode(tavo::kErrUnsafePatchName)) << ::testing::PrintToString(errorCodes());
    }
    EXPECT_TRUE(fileRequests().empty());
}

TEST_F(DownloadExchange, CancelDuringTheTransferEndsWithoutCodes) {
    serve("127.0.0.11");
    holdBody_ = true;
    ASSERT_EQ(start(element()), 0);
    // Waiting for two requests, the token and the file GET, makes sure the transfer is in flight
    // before the cancel.
    ASSERT_TRUE(server_->waitForRequests(2, 10000));
    EXPECT_EQ(tavoPatchDownloadIsBusy(handle_, nullptr), 1);
    EXPECT_EQ(tavoPatchDownloadCancel(handle_), 0);
    // The cancel returns once the thread has ended.
    EXPECT_EQ(tavoPatchDownloadIsBusy(handle_, nullptr), 0);
    // A cancelled download answers with the failure code but leaves no error codes behind.
    EXPECT_EQ(tavoPatchDownloadGetResponse(handle_, nullptr, 0), 90000);
    EXPECT_TRUE(errorCodes().empty());
}

// nginx's own Range and 416 answers: a fresh download, a resume after a
// corrupted block, and the complete file asked for again.
TEST_F(DownloadExchange, PatchFilesServedByNginx) {
    if (tavotest::NginxServer::binary() == nullptr) GTEST_SKIP() << "nginx is not installed";
    tavotest::TempDir work;
    tavotest::writeFile(work / "www/files/a/seg/D2015.patch", content_);
    // nginx listens on port 8012 of the same address; the loopback server at port 80 only hands
    // out the token, which points at nginx.
    tavotest::NginxServer nginx(work.path(), work / "www", "127.0.0.12", 8012);
    ASSERT_TRUE(nginx.running()) << tavotest::readFile(work / "error.log");
    serve("127.0.0.12");
    // This token answer ends in a bare LF, where the default answer uses CRLF.
    tokenAnswer_ = nginx.url(kFilePath) + "\n";
    const PatchElement e = element();
    ASSERT_EQ(run(e), 0) << ::testing::PrintToString(errorCodes());
    EXPECT_TRUE(tavotest::readFile(patchPath()) == content_);

    // The third block damaged on disk and recorded as failed: nginx serves
    // the rest from its start.
    std::string damaged = content_;
    damaged[2 * kBlock + 1] ^= 1;
    tavotest::writeFile(patchPath(), damaged);
    tavo::PatchInfoRecord r = recordFor(e, 2);
    r.lastError = 20495;
    writeInfo(r);
    // The record says two blocks verified and a failure, so the transfer restarts at 2000000,
    // which already confirms.
    ASSERT_EQ(run(e), 0) << ::testing::PrintToString(errorCodes());
    EXPECT_TRUE(tavotest::readFile(patchPath()) == content_);
    EXPECT_EQ(lastProgress_.already, 2 * kBlock);

    std::string path;
    // A third run on the complete file transfers nothing more and still returns the path.
    ASSERT_EQ(run(e, &path), 0) << ::testing::PrintToString(errorCodes());
    EXPECT_EQ(path, patchPath());
    EXPECT_EQ(lastProgress_.already, content_.size());
    EXPECT_EQ(lastProgress_.size, 0u);
}

// A link anywhere below the download directory is refused before a byte is
// written, and what it points to stays as it was.
TEST_F(DownloadExchange, LinksBelowTheDownloadDirectoryAreRefused) {
    namespace fs = std::filesystem;
    // Each case plants one symbolic link in the download tree. The start must then fail with the
    // listed codes in that order, and nothing outside the tree may change.
    serve("127.0.0.14");
    tavotest::TempDir outside;
    tavotest::writeFile(outside / "victim", "victim");
    const std::string folder = dir_ / "zanthpatch/seg/patch";
    struct Case {
        const char* what;
        std::string link;    // planted in the download directory
        std::string target;  // outside it
        std::vector<int> codes;
    } cases[] = {
        {"patch file", patchPath(), outside / "victim", {tavo::kErrLinkInDownload, tavo::kErrPatchFileOpen}},
        {"record", infoPath(), outside / "victim", {tavo::kErrLinkInDownload}},
        {"patch folder",
         dir_ / "zanthpatch",
         outside.path(),
         {tavo::kErrLinkInDownload, tavo::kErrPatchDirectory}},
        // Even one that stays inside: nothing below the directory is a link.
        {"folder linked inside",
         folder,
         dir_ / "elsewhere",
         {tavo::kErrLinkInDownload, tavo::kErrPatchDirectory}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all deletes the previous case's link itself, not the target it points at.
        fs::remove_all(dir_ / "zanthpatch");
        fs::create_directories(fs::path(c.link).parent_path());
        // elsewhere is needed as a target only in the last case, but it must stay empty in every
        // case.
        fs::create_directories(dir_ / "elsewhere");
        fs::create_symlink(c.target, c.link);
        EXPECT_EQ(run(element()), 90000);
        EXPECT_EQ(errorCodes(), c.codes);
        EXPECT_TRUE(tavotest::readFile(outside / "victim") == "victim");
        EXPECT_FALSE(fs::exists(outside / "seg"));
        EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
    }
    EXPECT_TRUE(fileRequests().empty());
}

// A player may keep the downloads on another disk: the download directory
// itself may be a link.
TEST_F(DownloadExchange, DownloadDirectoryMayItselfBeALink) {
    // The returned path keeps the alias as given, while the bytes land in the real directory
    // behind it.
    serve("127.0.0.15");
    tavotest::TempDir real;
    const std::string alias = dir_ / "alias";
    std::filesystem::create_symlink(real.path(), alias);
    const PatchElement e = element();
    ASSERT_EQ(tavoPatchDownloadStart(handle_, &e, alias.c_str()), 0);
    std::string path;
    ASSERT_EQ(finish(&path), 0) << ::testing::PrintToString(errorCodes());
    EXPECT_EQ(path, alias + "/zanthpatch/seg/patch/D2015.patch");
    EXPECT_TRUE(tavotest::readFile(real / "zanthpatch/seg/patch/D2015.patch") == content_);
}

// The download directory on a file system with room for less than the file.
TEST_F(DownloadExchange, FullDiskIsReportedAsDiskFull) {
    // Mounts a 1 MiB file system over the download directory, too small for the 2500000-byte file;
    // if the mount cannot be made, the test is skipped.
    tavotest::SmallTmpfs full(dir_.path(), 1 << 20);
    if (!full.mounted()) GTEST_SKIP() << full.reason();
    serve("127.0.0.16");
    EXPECT_EQ(run(element()), 90000);
    // The write failure comes first, then 10711, in exactly that order.
    EXPECT_EQ(errorCodes(), (std::vector<int>{tavo::kErrPatchFileWrite, 10711}));
}

}  // namespace
