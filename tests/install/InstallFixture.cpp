/*
 * Builds scratch installation trees for the install tests and runs a saved patch against them,
 * either on the calling thread through MendrelApplier or through the PatchInstaller worker. The
 * constructor makes the game and patches folders inside one temporary directory; put, read and
 * exists resolve paths under game, and save writes a writer's bytes under patches. Both run paths
 * end in collect, which reads the process-wide error stack and message into an Outcome, so an
 * Outcome reflects only what was pushed by the time it is collected.
 */
#include "InstallFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "install/MendrelApplier.h"
#include "install/PatchInstaller.h"
#include "platform/ErrorStack.h"

namespace installtest {

// The seed is folded into the starting state, then each byte advances the state by one
// multiply-add step and keeps bits 16 to 23, so the same length and seed always give the same
// bytes and different seeds give different runs.
std::string patternBytes(std::size_t length, unsigned seed) {
    std::string out(length, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<char>((x >> 16) & 0xFF);
    }
    return out;
}

std::string zeros(std::size_t length) { return std::string(length, '\0'); }

// dir_ is declared before install_ and patches_, so it already exists when both paths are built
// from it.
InstallTree::InstallTree() : install_(dir_ / "game"), patches_(dir_ / "patches") {
    std::filesystem::create_directories(install_);
    std::filesystem::create_directories(patches_);
}

void InstallTree::put(const std::string& relative, const std::string& content) const {
    tavotest::writeFile(game(relative), content);
}

std::string InstallTree::read(const std::string& relative) const {
    return tavotest::readFile(game(relative));
}

bool InstallTree::exists(const std::string& relative) const { return tavotest::pathExists(game(relative)); }

std::string InstallTree::save(const mendrel::MendrelWriter& writer, const std::string& name) const {
    const std::string path = patch(name);
    // A failed save only marks the test as failed; the path is still returned, and a later run
    // then meets a missing patch.
    EXPECT_TRUE(writer.save(path));
    return path;
}

// The codes are reversed only when newestFirst is set: applyDirect and a refused start pass true,
// while a worker that ran to its end passes false.
static Outcome collect(bool ok, bool newestFirst) {
    Outcome out;
    out.ok = ok;
    tavo::copyErrors(out.codes);
    if (newestFirst) std::reverse(out.codes.begin(), out.codes.end());
    // Zero-filled so that an empty error message reads back as an empty string.
    char message[tavo::kErrorMessageSize] = {};
    tavo::getErrorMessage(message, sizeof message);
    out.message = message;
    return out;
}

Outcome InstallTree::applyDirect(const std::string& patchPath) const {
    tavo::MendrelApplier applier(patchPath, install_);
    return collect(applier.apply(nullptr), true);
}

Outcome InstallTree::installThreaded(const std::string& patchPath) const {
    tavo::PatchInstaller installer;
    // The message is cleared first, so collect cannot read back one left by an earlier run in this
    // process.
    tavo::setErrorMessage("");
    if (!installer.start(patchPath, install_)) return collect(false, true);
    while (installer.isBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // getResponse is read only once isBusy is false.
    return collect(installer.getResponse(), false);
}

mendrel::MendrelWriter startPatch() {
    mendrel::MendrelWriter w;
    w.fileHeader();
    return w;
}

// extraTotal is added to the installer's total size, as InstallerProgress checks: the figure
// reported is the patch file size plus this value.
mendrel::MendrelWriter startReleaseLayoutPatch(int16_t platform, uint64_t extraTotal) {
    mendrel::MendrelWriter w = startPatch();
    w.target(platform, 1, extraTotal);
    return w;
}

}  // namespace installtest
