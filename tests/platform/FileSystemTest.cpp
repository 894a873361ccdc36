/*
 * Tests the path string helpers, existence queries, deleteFile with its retries,
 * createDirectories, removeDirectory, listFiles, copyFile and the volume queries, each against a
 * fresh temporary directory. Errors are read newest first through errorsNewestFirst, and a
 * sentinel pushed with resetError shows whether a call left the stack alone, cleared it or pushed.
 * Timing bounds measured with elapsedMs tell retries that sleep from failures that come at once.
 * Paths are often spelled with backslashes to show that both separators are accepted.
 */
#include "platform/FileSystem.h"
#include "platform/ErrorStack.h"
#include "platform/File.h"
#include "support/ErrorCodes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace tavo;
using tavotest::elapsedMs;
using tavotest::errorsNewestFirst;
using tavotest::pathExists;
using tavotest::rawThenMarker;
using tavotest::readFile;
using tavotest::TempDir;
using tavotest::writeFile;

namespace {

constexpr int kSentinel = 4242;
constexpr int kVisitorCode = 777;

// An ASSERT inside a void helper only returns from the helper, so the calling test goes on after a
// failed chmod.
void makeReadOnly(const std::string& path) { ASSERT_EQ(chmod(path.c_str(), S_IRUSR), 0); }

struct PathCase {
    std::string path;
    std::string fileName;
    std::string extension;
    std::string directory;
};

TEST(PathStringTest, NameExtensionAndDirectory) {
    // The extension follows the last dot anywhere in the path, the directory keeps its trailing
    // separator, a path with no separator is returned whole as its own directory, and "dir/" has
    // an empty name.
    const PathCase cases[] = {
        {"a/b/c.txt", "c.txt", "txt", "a/b/"},
        {"a\\b\\c", "c", "", "a\\b\\"},
        {"mixed\\x/y.z", "y.z", "z", "mixed\\x/"},
        {"dir.old/file", "file", "old/file", "dir.old/"},  // the last dot anywhere counts
        {"plain", "plain", "", "plain"},
        {"dir/", "", "", "dir/"},
        {"", "", "", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fileNameOf(c.path), c.fileName);
        EXPECT_EQ(extensionOf(c.path), c.extension);
        EXPECT_EQ(directoryOf(c.path), c.directory);
    }
}

TEST(PathStringTest, SeparatorEditing) {
    const std::pair<std::string, std::string> strips[] = {{"a/", "a"}, {"a\\", "a"}, {"a//", "a/"},
                                                          {"a", "a"},  {"", ""},     {"/", ""}};
    for (const auto& [in, out] : strips) {
        std::string s = in;
        stripTrailingSeparator(s);
        EXPECT_EQ(s, out) << in;
    }
    std::string s = "a/b\\c/d";
    // Both separator kinds are rewritten to the given character, in either direction.
    normalizeSeparators(s, '\\');
    EXPECT_EQ(s, "a\\b\\c\\d");
    normalizeSeparators(s, '/');
    EXPECT_EQ(s, "a/b/c/d");
    EXPECT_TRUE(isSeparator('/'));
    EXPECT_TRUE(isSeparator('\\'));
    EXPECT_FALSE(isSeparator(':'));
}

TEST(QueryTest, ExistenceAndReadOnlyAttribute) {
    TempDir dir;
    writeFile(dir / "file.txt", "x");
    writeFile(dir / "ro.txt", "x");
    makeReadOnly(dir / "ro.txt");
    ASSERT_TRUE(tavotest::makeDirectory(dir / "sub"));
    struct Case {
        std::string path;
        bool file, directory, readOnly;
    };
    const Case cases[] = {
        {dir / "file.txt", true, false, false},        {dir.path() + "\\file.txt", true, false, false},
        {dir / "ro.txt", true, false, true},           {dir / "sub", false, true, false},
        {dir / "sub\\", false, true, false},           {dir / "missing", false, false, false},
        {dir / "file.txt/below", false, false, false},
    };
    // No query pushes anything, even for a missing path or a path below a file, so the sentinel
    // alone remains at the end.
    resetError(kSentinel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fileExists(c.path), c.file);
        EXPECT_EQ(directoryExists(c.path), c.directory);
        EXPECT_EQ(isReadOnlyFile(c.path), c.readOnly);
    }
    EXPECT_EQ(errorsNewestFirst(), std::vector<int>{kSentinel});
}

// Sleeps are long where a test shows that none happens, so that the bound stays generous.
TEST(DeleteFileTest, MissingFileFailsAtOnceWith10708) {
    TempDir dir;
    writeFile(dir / "file.txt", "x");
    ASSERT_TRUE(tavotest::makeDirectory(dir / "sub"));
    // The directory sub is also refused with the missing-file code and is left in place.
    const std::string paths[] = {dir / "missing.txt", dir / "nodir/missing.txt", dir / "file.txt/below",
                                 dir / "sub"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        // Ten retries 3000 ms apart would take about 30 s, so finishing in under 1.5 s shows that
        // a missing file is never retried.
        EXPECT_FALSE(deleteFile(path, true, 10, 3000));
        EXPECT_LT(elapsedMs(start), 1500);
        EXPECT_EQ(errorsNewestFirst(), std::vector<int>{kErrDeleteMissingFile});
    }
    EXPECT_TRUE(pathExists(dir / "sub"));
}

TEST(DeleteFileTest, ReadOnlyFileNeedsClearReadOnly) {
    TempDir dir;
    const std::string path = dir / "ro.txt";
    writeFile(path, "x");
    makeReadOnly(path);

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(deleteFile(path, false, 0, 3000));  // one pass, no sleep
    EXPECT_LT(elapsedMs(start), 1500);
    EXPECT_EQ(errorsNewestFirst(), rawThenMarker(5));

    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(deleteFile(path, false, 2, 30));  // three passes, two sleeps
    EXPECT_GE(elapsedMs(start), 60);
    EXPECT_EQ(errorsNewestFirst(), rawThenMarker(5));
    EXPECT_TRUE(pathExists(path));

    start = std::chrono::steady_clock::now();
    // With the second argument true the read-only bit is cleared, and the delete succeeds on the
    // first pass.
    EXPECT_TRUE(deleteFile(path, true, 2, 3000));  // first pass
    EXPECT_LT(elapsedMs(start), 1500);
    EXPECT_FALSE(pathExists(path));
}

TEST(DeleteFileTest, WritableFileAndBackslashPath) {
    TempDir dir;
    writeFile(dir / "sub/a.txt", "x");
    // A path with backslash separators reaches the same file as the slash form.
    EXPECT_TRUE(deleteFile(dir.path() + "\\sub\\a.txt", false, 0, 100));
    EXPECT_FALSE(pathExists(dir / "sub/a.txt"));
}

TEST(CreateDirectoriesTest, CreatesEveryLevelAndSucceedsAgain) {
    TempDir dir;
    struct Case {
        std::string path;
        std::vector<std::string> levels;
    };
    const Case cases[] = {
        {dir / "a/b/c", {"a", "a/b", "a/b/c"}},
        {dir / "s/t/u/", {"s", "s/t", "s/t/u"}},
        {dir.path() + "\\x\\y\\z", {"x", "x/y", "x/y/z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        resetError(kSentinel);
        ASSERT_TRUE(createDirectories(c.path));
        for (const std::string& level : c.levels) EXPECT_TRUE(directoryExists(dir / level)) << level;
        // A second call on a tree that already exists succeeds without pushing, so the sentinel
        // survives.
        ASSERT_TRUE(createDirectories(c.path));
        EXPECT_EQ(errorsNewestFirst(), std::vector<int>{kSentinel});
    }
}

TEST(CreateDirectoriesTest, FailsWithoutPushing) {
    TempDir dir;
    writeFile(dir / "file", "x");
    resetError(kSentinel);
    // An empty path and a path that runs through a file both fail without pushing anything.
    EXPECT_FALSE(createDirectories(""));
    EXPECT_FALSE(createDirectories(dir / "file/a/b"));
    EXPECT_EQ(errorsNewestFirst(), std::vector<int>{kSentinel});
}

TEST(RemoveDirectoryTest, RemovesOnlyEmptyDirectories) {
    TempDir dir;
    ASSERT_TRUE(tavotest::makeDirectory(dir / "empty"));
    writeFile(dir / "full/f", "x");
    resetError(kSentinel);
    EXPECT_TRUE(removeDirectory(dir / "empty"));
    EXPECT_FALSE(hasErrors());
    EXPECT_FALSE(pathExists(dir / "empty"));
    EXPECT_FALSE(removeDirectory(dir / "full"));
    // A non-empty directory and a missing one fail with different raw OS codes, and the non-empty
    // one is left in place.
    EXPECT_EQ(errorsNewestFirst(), rawThenMarker(145));
    EXPECT_FALSE(removeDirectory(dir / "missing"));
    EXPECT_EQ(errorsNewestFirst(), rawThenMarker(2));
}

TEST(ListFilesTest, MatchesPatternAndSkipsDirectories) {
    TempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.dat", "cc.dat"}) writeFile(dir / name, "x");
    ASSERT_TRUE(tavotest::makeDirectory(dir / "d.txt"));
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"*.txt", {"a.txt", "b.txt"}},
        {"?.dat", {"c.dat"}},
        {"*", {"a.txt", "b.txt", "c.dat", "cc.dat"}},
        {"*.none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> out = {"stale"};
        // listFiles replaces the stale entry, returns the number of matches and gives full paths
        // joined with "/". '?' matches exactly one character, so cc.dat is left out, and the
        // directory d.txt is skipped although it matches "*.txt".
        EXPECT_EQ(listFiles(out, dir.path(), c.pattern), c.names.size());
        // The test does not rely on the order of the listing, so it sorts before comparing.
        std::sort(out.begin(), out.end());
        std::vector<std::string> expected;
        for (const std::string& name : c.names) expected.push_back(dir.path() + "/" + name);
        EXPECT_EQ(out, expected);
    }
    std::vector<std::string> out = {"stale"};
    EXPECT_EQ(listFiles(out, dir / "missing", "*"), 0u);
    EXPECT_TRUE(out.empty());
}

TEST(CopyFileTest, CopiesAcrossChunksIntoNewDirectories) {
    TempDir dir;
    // More than three 64 KiB chunks with a position-dependent pattern, so a chunk that is dropped,
    // repeated or shifted changes the result; the empty file covers the zero-length copy.
    std::string content(3 * 65536 + 1234, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const std::pair<std::string, std::string> files[] = {{"big.bin", content}, {"empty.bin", ""}};
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name);
        writeFile(dir / name, data);
        // The target uses backslashes and goes into directories that do not exist yet, which
        // copyFile creates.
        const std::string target = dir.path() + "\\copies\\more\\" + name;
        ASSERT_TRUE(copyFile(dir / name, target));
        EXPECT_EQ(readFile(dir / ("copies/more/" + name)), data);
    }
    EXPECT_FALSE(copyFile(dir / "missing.bin", dir / "out.bin"));
    EXPECT_EQ(errorsNewestFirst(), rawThenMarker(2));
    // A copy whose source is missing fails before creating the target.
    EXPECT_FALSE(pathExists(dir / "out.bin"));
}

TEST(VolumeQueryTest, FreeSpaceAndClusterSize) {
    TempDir dir;
    uint64_t freeBytes = 0;
    uint32_t cluster = 0;
    ASSERT_TRUE(getFreeSpace(dir.path(), &freeBytes));
    EXPECT_GT(freeBytes, 0u);
    ASSERT_TRUE(getClusterSize(dir.path(), &cluster));
    EXPECT_GE(cluster, 512u);
    // x & (x - 1) is zero only for powers of two and for zero, and zero is ruled out by the bound
    // of 512 above.
    EXPECT_EQ(cluster & (cluster - 1), 0u) << cluster;

    // A missing path two levels deep and a missing path one level deep are reported with different
    // raw OS codes.
    EXPECT_FALSE(getFreeSpace(dir / "missing/deeper", &freeBytes));
    EXPECT_EQ(errorsNewestFirst(), rawThenMarker(3));
    EXPECT_FALSE(getClusterSize(dir / "missing", &cluster));
    EXPECT_EQ(errorsNewestFirst(), rawThenMarker(2));
    EXPECT_FALSE(getFreeSpace(dir.path(), nullptr));
    // A null output pointer fails with the missing-argument code on top.
    EXPECT_EQ(lastError(), kErrMissingArgument);
}

}  // namespace
