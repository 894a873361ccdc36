// Installations through the exported functions: what a caller reads after
// tavoPatchInstallGetResponse on its own thread (result, error codes in the
// hand-over order), and what the refused or damaged patch leaves on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "MendrelWriter.h"
#include "codes/Codes.h"
#include "support/TempDir.h"
#include "tavoPatch.h"

namespace {

using Codes = std::vector<int>;
// Size of the buffer callerCodes hands to tavoPatchGetErrorCodes.
constexpr int kMaxCodes = 32;
constexpr auto kDeadline = std::chrono::seconds(30);

// Reads the codes of the last failure into a vector, so a whole ordered list can be compared with
// EXPECT_EQ or printed. The returned count marks the end of the copied range.
Codes callerCodes() {
    int codes[kMaxCodes] = {};
    const int n = tavoPatchGetErrorCodes(codes, kMaxCodes);
    return Codes(codes, codes + n);
}

// FHDR, the release layout, one new directory, EOF_.
std::string validPatch() {
    // Chunks go into the writer in the order they are called, and end() is called before bytes()
    // so the result ends with EOF_.
    mendrel::MendrelWriter w;
    w.fileHeader();
    w.target(mendrel::kWin32, 1, 0);
    w.addDirectory("maps");
    w.end();
    return w.bytes();
}

// Each test gets a fresh session handle and a temporary folder that already holds the "game"
// installation folder; TearDown finalizes the handle.
class InstallExports : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = tavoPatchInitialize("game", "BOOTHASH=x");
        // An ASSERT in SetUp stops the test before its body runs when no session handle was given.
        ASSERT_GE(handle_, 0);
        tavotest::makeDirectory(installDir());
    }
    void TearDown() override { tavoPatchFinalize(handle_); }

    std::string installDir() const { return dir_ / "game"; }
    std::string patchPath() const { return dir_ / "p.patch"; }

    // Starts, polls like the launcher, reads the response.
    int install(const std::string& target, InstallProgress* last = nullptr) {
        // When the start is refused, its code is returned at once, with no polling and no response
        // read.
        const int started = tavoPatchInstallStart(handle_, target.c_str(), patchPath().c_str());
        if (started != TAVOPATCH_OK) return started;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        InstallProgress progress{};
        // Polls every 2 ms; each IsBusy call overwrites progress, so the copy kept is the one from
        // the call that reported the installation idle.
        while (tavoPatchInstallIsBusy(handle_, &progress) == 1) {
            // The loop has no break. Once the deadline passes, it records a failure and requests a
            // cancel on each further poll until IsBusy stops returning 1.
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "installation still busy";
                tavoPatchInstallCancel(handle_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (last) *last = progress;
        // The response is read only after IsBusy has reported the installation finished.
        return tavoPatchInstallGetResponse(handle_);
    }

    int handle_ = -1;
    tavotest::TempDir dir_;
};

TEST_F(InstallExports, CompletePatchSucceedsWithFullProgress) {
    const std::string patch = validPatch();
    tavotest::writeFile(patchPath(), patch);
    InstallProgress progress{};
    ASSERT_EQ(install(installDir(), &progress), TAVOPATCH_OK) << ::testing::PrintToString(callerCodes());
    // totalSize counts the bytes of the patch file, so a finished installation reports
    // completeSize equal to the file's length.
    EXPECT_EQ(progress.totalSize, patch.size());
    EXPECT_EQ(progress.completeSize, progress.totalSize);
    struct stat st {};
    // The ADIR chunk must leave a real directory named maps in the installation folder.
    EXPECT_EQ(::stat((installDir() + "/maps").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(InstallExports, FailuresHandTheirCodesToTheCaller) {
    std::string flipped = validPatch();
    // Flips the lowest bit of the byte 20 positions from the end, so only the checksum can catch
    // the damage.
    flipped[flipped.size() - 20] ^= 0x01;  // inside the "ADIR" name
    struct Case {
        const char* what;
        std::string patch;
        bool installDirExists;
        Codes codes;
        bool patchKept;
    };
    // Codes are listed in the order they are handed over. patchKept is false only for the damaged
    // chunk, whose patch file is gone afterwards.
    const Case cases[] = {
        {"damaged chunk", flipped, true, {tavo::kErrChecksumMismatch, tavo::kErrChecksumVerify}, false},
        {"empty patch file", "", true, {tavo::kErrPatchEmpty}, true},
        {"no installation folder", validPatch(), false, {tavo::kErrInstallDirectoryMissing}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tavotest::writeFile(patchPath(), c.patch);
        // The "missing" path is never created, so the installation folder check fails.
        const std::string target = c.installDirExists ? installDir() : dir_ / "missing";
        EXPECT_EQ(install(target), TAVOPATCH_FAILED);
        EXPECT_EQ(callerCodes(), c.codes);
        EXPECT_EQ(tavotest::pathExists(patchPath()), c.patchKept);
        // The next installation starts clean: nothing of this one is replayed.
        tavotest::writeFile(patchPath(), validPatch());
        // A valid installation right after each failure must succeed, printing any leftover codes
        // if it does not.
        EXPECT_EQ(install(installDir()), TAVOPATCH_OK) << ::testing::PrintToString(callerCodes());
    }
}

}  // namespace
