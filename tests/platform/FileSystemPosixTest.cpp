// File-system helpers on POSIX: permission bits, symbolic links and sizes
// past 4 GiB made with truncate().
#include "platform/FileSystem.h"
#include "platform/ErrorStack.h"
#include "support/ErrorCodes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavo;
using tavotest::elapsedMs;
using tavotest::errorsNewestFirst;
using tavotest::pathExists;
using tavotest::rawThenMarker;
using tavotest::TempDir;
using tavotest::writeFile;

namespace {

// Pushed with resetError before a call: finding it alone afterwards shows the call pushed nothing,
// and finding an empty stack shows the call cleared it.
constexpr int kSentinel = 4242;
constexpr int kVisitorCode = 777;

// A directory with read and execute but no write bits blocks the delete; 2 retries 30 ms apart
// take at least 60 ms, and the file stays.
TEST(DeleteFileTest, UnwritableDirectoryFailsAfterRetries) {
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    TempDir dir;
    const std::string path = dir / "locked/f.txt";
    writeFile(path, "x");
    ASSERT_EQ(chmod((dir / "locked").c_str(), S_IRUSR | S_IXUSR), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(deleteFile(path, true, 2, 30));
    EXPECT_GE(elapsedMs(start), 60);
    EXPECT_EQ(errorsNewestFirst(), rawThenMarker(5));
    EXPECT_TRUE(pathExists(path));
}

// Records every call; pushes a code on each and refuses the entry numbered `stopAt`.
class RecordingVisitor : public DirectoryVisitor {
public:
    // The default stopAt of 0 never matches, since calls.size() is at least 1 when compared, so
    // that visitor never refuses.
    explicit RecordingVisitor(uint32_t stopAt = 0) : stopAt_(stopAt) {}
    bool onFile(const std::string& path, uint32_t& count) override { return visit("file " + path, count); }
    bool onDirectory(const std::string& path, uint32_t& count) override {
        return visit("dir " + path, count);
    }
    std::vector<std::string> calls;

private:
    bool visit(const std::string& call, uint32_t& count) {
        calls.push_back(call);
        pushError(kVisitorCode);
        // A refusal returns before the count is raised, so the refused entry is not counted.
        if (calls.size() == stopAt_) return false;
        ++count;
        return true;
    }
    uint32_t stopAt_;
};

class WalkDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir_ / "tree/a.txt", "a");
        writeFile(dir_ / "tree/.hidden", "h");
        writeFile(dir_ / "tree/sub/deep.txt", "d");
        writeFile(dir_ / "outside/secret.txt", "s");
        // The link points to a directory outside the tree; following it would expose
        // outside/secret.txt.
        ASSERT_EQ(symlink((dir_ / "outside").c_str(), (dir_ / "tree/link").c_str()), 0);
    }
    TempDir dir_;
};

TEST_F(WalkDirectoryTest, VisitsEachEntryOnceWithoutFollowingLinks) {
    const std::string base = dir_ / "tree";
    // Three spellings of the same directory: plain, with a trailing slash, and joined with a
    // backslash.
    const std::string spellings[] = {base, base + "/", dir_.path() + "\\tree"};
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        RecordingVisitor visitor;
        resetError(kSentinel);
        // Four entries: a.txt, .hidden, sub and link. deep.txt is absent, so the walk stays at the
        // top level, and the link is reported as a file.
        EXPECT_EQ(walkDirectory(spelling, "*", visitor), 4u);
        // The visitor pushes a code on every call, yet a complete walk ends with an empty stack.
        EXPECT_FALSE(hasErrors());
        // Entry paths are the spelling as given plus the name, with "/" added only when the
        // spelling does not already end in a separator.
        const std::string prefix = isSeparator(spelling.back()) ? spelling : spelling + "/";
        const std::set<std::string> expected = {"file " + prefix + "a.txt", "file " + prefix + ".hidden",
                                                "dir " + prefix + "sub", "file " + prefix + "link"};
        EXPECT_EQ(std::set<std::string>(visitor.calls.begin(), visitor.calls.end()), expected);
        EXPECT_EQ(visitor.calls.size(), expected.size());
    }
}

TEST_F(WalkDirectoryTest, VisitorRefusalStopsTheWalkAndKeepsItsCodes) {
    RecordingVisitor visitor(2);
    // With stopAt 2 the first entry is counted and the second refused, so the walk stops and
    // returns 1.
    EXPECT_EQ(walkDirectory(dir_ / "tree", "*", visitor), 1u);
    EXPECT_EQ(visitor.calls.size(), 2u);
    // Although the visitor pushed twice, only one visitor code is left on the stack after the
    // refusal.
    EXPECT_EQ(errorsNewestFirst(), std::vector<int>{kVisitorCode});
}

TEST_F(WalkDirectoryTest, MissingDirectoryYieldsNothing) {
    RecordingVisitor visitor;
    resetError(kSentinel);
    // A missing directory gives 0 with no visitor calls, and the sentinel is gone, so nothing is
    // reported as an error.
    EXPECT_EQ(walkDirectory(dir_ / "missing", "*", visitor), 0u);
    EXPECT_TRUE(visitor.calls.empty());
    EXPECT_FALSE(hasErrors());
}

TEST(FileSize32Test, ReportsSizeOrRuntimeError) {
    TempDir dir;
    writeFile(dir / "f.bin", std::string(12345, 'x'));
    uint32_t size = 0;
    resetError(kSentinel);
    // A backslash separator is accepted for the lookup.
    ASSERT_TRUE(getFileSize32(dir.path() + "\\f.bin", &size));
    EXPECT_EQ(size, 12345u);
    EXPECT_FALSE(hasErrors());
    EXPECT_FALSE(getFileSize32(dir / "missing.bin", &size));
    // A missing file is reported as the raw runtime error under the runtime marker.
    EXPECT_EQ(errorsNewestFirst(), (std::vector<int>{kErrRawCrtMarker, 2}));

    // A size that does not fit is refused rather than cut to 32 bits.
    ASSERT_EQ(truncate((dir / "f.bin").c_str(), (4ll << 30) + 5), 0);
    size = 7;
    EXPECT_FALSE(getFileSize32(dir / "f.bin", &size));
    // On failure the output is left as it was, so the earlier 7 survives.
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(errorsNewestFirst(), (std::vector<int>{kErrRawCrtMarker, EOVERFLOW}));
}

}  // namespace
