/*
 * Holds the installation's process-wide state: the folder layout flag, the one-installation claim,
 * the current add-file target, the tuning values, a shared zero buffer and a raw-inflate stream.
 */
#include "ProcessState.h"

#include <atomic>

#include "RawInflater.h"

namespace tavo {

namespace {

std::atomic<bool> gFolderLayout{false};
std::atomic<bool> gInstallationClaimed{false};
AddFileTarget gAddFileTarget;
InstallTuning gInstallTuning;
const uint8_t gZeros[kZeroBufferSize] = {};

}  // namespace

bool folderLayoutFlag() { return gFolderLayout.load(); }
void setFolderLayoutFlag() { gFolderLayout.store(true); }

AddFileTarget& addFileTarget() { return gAddFileTarget; }

void closeAddFileTarget() {
    gAddFileTarget.file.reset();
    gAddFileTarget.path.clear();
}

const uint8_t* zeroBuffer() { return gZeros; }

z_stream* sharedInflater() {
    // Built on first call and shared by every caller; it is null when zlib could not set it up.
    static RawInflater inflater;
    return inflater.get();
}

bool claimInstallation() {
    bool expected = false;
    return gInstallationClaimed.compare_exchange_strong(expected, true);
}

void releaseInstallation() { gInstallationClaimed.store(false); }

InstallTuning& installTuning() { return gInstallTuning; }

}  // namespace tavo
