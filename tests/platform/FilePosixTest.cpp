// File on POSIX: permission bits, /dev/full and a full tmpfs.
#include "platform/File.h"
#include "platform/ErrorStack.h"
#include "support/ErrorCodes.h"
#include "support/SmallTmpfs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavo;
using tavotest::elapsedMs;
using tavotest::errorsNewestFirst;
using tavotest::TempDir;
using tavotest::writeFile;

namespace {

// Builds the expected stack newest first: the raw-OS marker on top of the OS code.
const std::vector<int> kRawThenMarker(unsigned win32) { return {kErrRawOsMarker, static_cast<int>(win32)}; }

TEST(FileTest, RetriesWaitOnlyForAnExistingWritableFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    TempDir dir;
    const std::string locked = dir / "locked.bin";
    writeFile(locked, "x");
    ASSERT_EQ(chmod(locked.c_str(), S_IWUSR), 0);  // writable, not readable
    File f;
    auto start = std::chrono::steady_clock::now();
    // With 2 retries on a file that exists and is writable but not readable, the open waits at
    // least 200 ms before failing.
    EXPECT_FALSE(f.open(locked.c_str(), "rb", 2));
    EXPECT_GE(elapsedMs(start), 200);
    EXPECT_EQ(errorsNewestFirst(), kRawThenMarker(5));

    const std::string readOnly = dir / "readonly.bin";
    writeFile(readOnly, "x");
    ASSERT_EQ(chmod(readOnly.c_str(), S_IRUSR), 0);
    start = std::chrono::steady_clock::now();
    // A read-only file is not retried even with 5 retries, so the failure comes in under 300 ms
    // with the same codes.
    EXPECT_FALSE(f.open(readOnly.c_str(), "wb", 5));
    EXPECT_LT(elapsedMs(start), 300);
    EXPECT_EQ(errorsNewestFirst(), kRawThenMarker(5));
}

TEST(FileTest, DiskFullAndClosedFileFailures) {
    File full;
    // /dev/full opens for writing, but each write to it fails, which gives a disk-full failure
    // without filling a real disk.
    ASSERT_TRUE(full.open("/dev/full", "wb", 0));
    uint32_t n = 0;
    EXPECT_FALSE(full.write("abc", 3, &n));
    EXPECT_EQ(errorsNewestFirst(), std::vector<int>{kErrDiskFull});

    File closed;
    // A File that was never opened fails a flush with the not-open code alone, while a read leaves
    // the raw-OS marker on top instead.
    EXPECT_FALSE(closed.flush());
    EXPECT_EQ(errorsNewestFirst(), std::vector<int>{kErrFileNotOpen});
    char buf[2];
    EXPECT_FALSE(closed.read(buf, 2, &n));
    EXPECT_EQ(lastError(), kErrRawOsMarker);
}

// A full file system first takes part of a write and answers with a short
// count; the error only comes with the next call. Both writes report it.
TEST(FileTest, WritesOnAFullFileSystemReportDiskFull) {
    TempDir dir;
    constexpr std::size_t kRoom = 64 * 1024;
    // A 64 KiB tmpfs is mounted over the directory; the test is skipped when mounting is not
    // possible.
    tavotest::SmallTmpfs full(dir.path(), kRoom);
    if (!full.mounted()) GTEST_SKIP() << full.reason();
    // Four times the free room makes sure the write cannot fit.
    const std::string bytes(4 * kRoom, 'z');
    const auto size = static_cast<uint32_t>(bytes.size());
    for (bool positioned : {false, true}) {
        SCOPED_TRACE(positioned ? "writeAt" : "write");
        File f;
        // Opening with "wb" truncates big.bin, so the second pass starts with the room free again.
        ASSERT_TRUE(f.open((dir / "big.bin").c_str(), "wb", 0));
        uint32_t n = 0;
        EXPECT_FALSE(positioned ? f.writeAt(bytes.data(), size, &n, 0) : f.write(bytes.data(), size, &n));
        EXPECT_EQ(errorsNewestFirst(), std::vector<int>{kErrDiskFull});
    }
}

}  // namespace
