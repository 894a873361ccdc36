/*
 * Checks how tavoPatchSetVersionName and tavoPatchGetVersionName keep a version string in
 * zanthgame.ver inside a given folder for the "game" repository. Each test gets its own TempDir
 * through the fixture, and every path it uses is built from that folder. The setter writes the
 * bare text with no terminator and replaces any older file whole. The getter copies the text back
 * with a terminator, leaving the caller's buffer untouched when it refuses. The tests also cover
 * the 255-character limit, the order in which argument checks fail, and version files that are
 * missing, empty or are folders.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "support/TempDir.h"
#include "tavoPatch.h"

namespace {

using tavotest::TempDir;

// Each test gets its own temporary folder, so no version file exists at the start.
class VersionFile : public ::testing::Test {
protected:
    // For the "game" repository, both calls use this fixed file name inside the given folder.
    std::string versionPath() const { return dir_ / "zanthgame.ver"; }
    TempDir dir_;
};

TEST_F(VersionFile, WritesTheBareNameAndReadsItBackWithinTheBuffer) {
    // A trailing backslash is a separator like any other.
    const std::string dir = dir_.path() + "\\";
    // The folder path ends in a backslash, and the file still lands inside that folder.
    ASSERT_EQ(tavoPatchSetVersionName(dir.c_str(), "game", "2015.02.09.0000.0000"), 0);
    EXPECT_EQ(tavotest::readFile(versionPath()), "2015.02.09.0000.0000");  // 20 bytes, no terminator

    char out[32];
    std::memset(out, 'z', sizeof out);
    // A 20-character version needs 21 bytes with its terminator, so a size of 20 is refused and
    // out[0] keeps its 'z'.
    EXPECT_EQ(tavoPatchGetVersionName(dir.c_str(), "game", out, 20), TAVOPATCH_BUFFER_TOO_SMALL);
    EXPECT_EQ(out[0], 'z');
    ASSERT_EQ(tavoPatchGetVersionName(dir.c_str(), "game", out, 21), 0);
    EXPECT_STREQ(out, "2015.02.09.0000.0000");
    // A null buffer with size 0 gives the same buffer-size answer instead of another error.
    EXPECT_EQ(tavoPatchGetVersionName(dir.c_str(), "game", nullptr, 0), TAVOPATCH_BUFFER_TOO_SMALL);

    // A shorter version replaces the file whole.
    ASSERT_EQ(tavoPatchSetVersionName(dir_.path().c_str(), "game", "1"), 0);
    EXPECT_EQ(tavotest::readFile(versionPath()), "1");
}

// Versions of up to 255 characters are accepted. A 256-character version is refused before any
// file is created, and reading back 255 characters needs a 256-byte buffer.
TEST_F(VersionFile, VersionLengthLimit) {
    const std::string longest(255, 'v');
    const std::string tooLong(256, 'v');
    EXPECT_EQ(tavoPatchSetVersionName(dir_.path().c_str(), "game", tooLong.c_str()), TAVOPATCH_FAILED);
    EXPECT_FALSE(tavotest::pathExists(versionPath()));
    ASSERT_EQ(tavoPatchSetVersionName(dir_.path().c_str(), "game", longest.c_str()), 0);
    char out[256];
    ASSERT_EQ(tavoPatchGetVersionName(dir_.path().c_str(), "game", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), longest);
}

// The calls run while cases is being initialised, in row order and with the set call before the
// get call, so their results are fixed before the checks below.
TEST_F(VersionFile, RefusalsInOrder) {
    const char* dir = dir_.path().c_str();
    const std::string missing = dir_ / "missing";
    char out[64];
    struct Case {
        const char* what;
        int set;
        int get;
    };
    const Case cases[] = {
        {"bad directory text", tavoPatchSetVersionName("\xff", "game", "1"),
         tavoPatchGetVersionName("\xff", "game", out, 64)},
        {"bad repository text", tavoPatchSetVersionName(dir, "\xfe", "1"),
         tavoPatchGetVersionName(dir, "\xfe", out, 64)},
        {"other repository", tavoPatchSetVersionName(dir, "boot", "1"),
         tavoPatchGetVersionName(dir, "boot", out, 64)},
        {"null directory", tavoPatchSetVersionName(nullptr, "game", "1"),
         tavoPatchGetVersionName(nullptr, "game", out, 64)},
        {"missing directory", tavoPatchSetVersionName(missing.c_str(), "game", "1"),
         tavoPatchGetVersionName(missing.c_str(), "game", out, 64)},
    };
    // The text checks come first: a non-UTF-8 or null folder, or a bad repository text, gives
    // BAD_UTF8 before the repository name is checked. Only a missing folder tells the two calls
    // apart: set gives BAD_VERSION_DIR, get gives NO_VERSION_FILE.
    const int expected[][2] = {
        {TAVOPATCH_BAD_UTF8, TAVOPATCH_BAD_UTF8},
        {TAVOPATCH_BAD_UTF8, TAVOPATCH_BAD_UTF8},
        {TAVOPATCH_BAD_REPOSITORY, TAVOPATCH_BAD_REPOSITORY},
        {TAVOPATCH_BAD_UTF8, TAVOPATCH_BAD_UTF8},
        {TAVOPATCH_BAD_VERSION_DIR, TAVOPATCH_NO_VERSION_FILE},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].set, expected[i][0]) << cases[i].what;
        EXPECT_EQ(cases[i].get, expected[i][1]) << cases[i].what;
    }
    // A version text that is not valid UTF-8 is refused with the same code as a bad folder or
    // repository.
    EXPECT_EQ(tavoPatchSetVersionName(dir, "game", "\xc0"), TAVOPATCH_BAD_UTF8);
    // A text or repository check never leaves a file behind.
    EXPECT_FALSE(tavotest::pathExists(versionPath()));
}

// A missing file gives NO_VERSION_FILE. An empty file reads as an empty string that fits a
// one-byte buffer. A folder standing where the file should be counts as missing.
TEST_F(VersionFile, MissingEmptyAndDirectoryVersionFiles) {
    char out[8] = "xxxxxxx";
    EXPECT_EQ(tavoPatchGetVersionName(dir_.path().c_str(), "game", out, sizeof out),
              TAVOPATCH_NO_VERSION_FILE);
    tavotest::writeFile(versionPath(), "");
    ASSERT_EQ(tavoPatchGetVersionName(dir_.path().c_str(), "game", out, 1), 0);
    EXPECT_EQ(out[0], '\0');

    TempDir other;
    ASSERT_TRUE(tavotest::makeDirectory(other / "zanthgame.ver"));
    EXPECT_EQ(tavoPatchGetVersionName(other.path().c_str(), "game", out, sizeof out),
              TAVOPATCH_NO_VERSION_FILE);
}

}  // namespace
