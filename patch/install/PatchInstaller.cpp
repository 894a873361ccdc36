/*
 * Runs one patch installation on a worker thread and keeps its outcome for the caller who polls
 * it. start claims the process-wide installation slot, resets the progress counters and the kept
 * errors, then restarts the thread. step applies the patch, sending progress to storeProgress and
 * cancellation through cancelWord_. onFinish copies the error stack and message into keptCodes_
 * and keptMessage_ and frees the slot, and getResponse later restores them.
 */
#include "PatchInstaller.h"

#include <cstring>

#include "ErrorSnapshot.h"
#include "codes/Codes.h"
#include "MendrelApplier.h"
#include "ProcessState.h"

namespace tavo {

namespace {
const char* const kWorkerName = "PatchInstaller";
}

PatchInstaller::PatchInstaller() : WorkerThread(false, kWorkerName) {}

PatchInstaller::~PatchInstaller() {
    stopAndWait();
    // A stop that arrived before the thread began skips onFinish.
    if (status_.load() == Running) releaseInstallation();
}

// One installation per process: the archive code keeps process-wide state.
bool PatchInstaller::start(const std::string& patchPath, const std::string& installDirectory) {
    if (status_.load() == Running || !claimInstallation()) {
        pushError(kErrAlreadyRunning);
        return false;
    }
    patchPath_ = patchPath;
    installDirectory_ = installDirectory;
    // The previous status is kept so that a failed thread start can put it back instead of leaving
    // the worker marked Running.
    const int previous = status_.exchange(Running);
    {
        ExclusiveGuard guard(progressLock_);
        completeSize_ = 0;
        totalSize_ = 0;
    }
    clearErrors();
    {
        std::lock_guard<std::mutex> lock(keptMutex_);
        keptCodes_.clear();
        keptMessage_[0] = '\0';
    }
    if (!restart()) {
        status_.store(previous);
        releaseInstallation();
        pushError(kErrThreadStart);
        return false;
    }
    return true;
}

bool PatchInstaller::isBusy() { return status_.load() == Running; }

InstallCounters PatchInstaller::progress() {
    SharedGuard guard(progressLock_);
    return InstallCounters{completeSize_, totalSize_};
}

void PatchInstaller::cancel() {
    int expected = 0;
    // Only moves 0 to 1, so a cancel that was already requested, or already acknowledged (2), is
    // left as it is.
    cancelWord_.compare_exchange_strong(expected, 1);
}

bool PatchInstaller::getResponse() {
    // 2 means the reader acknowledged a cancel, so the run is reported as failed with no error
    // codes.
    if (cancelWord_.load() == 2) {
        clearErrors();
        return false;
    }
    std::lock_guard<std::mutex> lock(keptMutex_);
    if (keptCodes_.empty()) return true;
    restoreErrors(keptCodes_);
    setErrorMessage(keptMessage_);
    return false;
}

bool PatchInstaller::onStart() {
    pinToFirstProcessor();
    return true;
}

int PatchInstaller::storeProgress(uint64_t done, uint64_t total) {
    ExclusiveGuard guard(progressLock_);
    completeSize_ = done;
    totalSize_ = total;
    // Returning 0 means progress reporting never aborts the read.
    return 0;
}

int PatchInstaller::step() {
    cancelWord_.store(0);
    MendrelApplier applier(patchPath_, installDirectory_);
    applier.reader().handlers.onProgress = [this](uint64_t done, uint64_t total) {
        return storeProgress(done, total);
    };
    applier.apply(&cancelWord_);
    return 1;
}

void PatchInstaller::onFinish() {
    {
        std::lock_guard<std::mutex> lock(keptMutex_);
        copyErrorsOf(keptCodes_);
        getErrorMessage(keptMessage_, sizeof keptMessage_);
    }
    releaseInstallation();
    status_.store(Finished);
}

}  // namespace tavo
