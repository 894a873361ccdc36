/*
 * Runs the game download on a worker thread. begin parses the block hash table, stores the
 * parameters and restarts the thread, whose single step calls run. run performs the token request
 * and then the transfer, polling each until it is done and storing the state as it goes. When the
 * thread ends, finish copies its error codes into kept_ and stores Finished. getResponse on the
 * caller's thread then returns the path or puts the kept codes back on that thread's stack, and
 * cancel keeps cancelling both requests until the state is idle.
 */
#include "HttpGamePatchDownloader.h"

#include "BlockHashText.h"
#include "codes/Codes.h"
#include "platform/ErrorStack.h"

namespace tavo {

namespace {

constexpr const char* kThreadName = "HttpGamePatchDownloader";
constexpr unsigned kPollMs = 1;
constexpr unsigned kFirstCancelPauseMs = 10;
constexpr unsigned kCancelPauseStepMs = 100;
constexpr unsigned kCancelPauseLimitMs = 2000;

// Finished counts as idle, so a completed download can be begun again or asked for its answer.
bool isIdleState(int state) {
    return state == HttpGamePatchDownloader::Idle || state == HttpGamePatchDownloader::Finished;
}

}  // namespace

HttpGamePatchDownloader::Thread::Thread(HttpGamePatchDownloader& owner)
    : WorkerThread(false, kThreadName), owner_(owner) {}

bool HttpGamePatchDownloader::Thread::onStart() {
    pinToFirstProcessor();
    return true;
}

int HttpGamePatchDownloader::Thread::step() {
    owner_.run();
    return 1;  // the body runs once
}

void HttpGamePatchDownloader::Thread::onFinish() { owner_.finish(); }

HttpGamePatchDownloader::HttpGamePatchDownloader(HttpSession* http)
    : token_(http), transfer_(http), thread_(*this) {}

HttpGamePatchDownloader::~HttpGamePatchDownloader() {
    thread_.stopAndWait();
    state_.store(Finished);
}

bool HttpGamePatchDownloader::begin(const DownloadParams& params, const PatchFileDescription& patch) {
    // Refused while the state is anywhere from Started to Transferring, so the members the thread
    // reads are never reset under it.
    if (!isIdleState(state_.load())) {
        pushError(kErrTransferBusy);
        return false;
    }
    // The previous run's codes, result and table are dropped here, so a later getResponse reports
    // this run only.
    clearErrors();
    kept_.clear();
    ok_ = false;
    resultPath_.clear();
    table_ = PatchInfoRecord{};
    table_.enabled = 1;
    table_.hashBlockSize = patch.hashBlockSize;
    table_.patchSize = patch.patchSize;
    // A hash list that does not parse fails begin on the caller's thread before any thread or
    // request starts.
    if (!readBlockHashes(patch.hashes, table_)) return false;
    if (table_.hashBlockSize == 0) {
        pushError(kErrZeroHashBlockSize);
        return false;
    }
    tokenServer_ = TokenServer{params.tokenScheme, params.tokenServer, params.tokenPort, params.tokenPath};
    uniqueId_ = params.uniqueId;
    patchUrl_ = patch.url;
    downloadDirectory_ = params.downloadDirectory;
    // Stored before the restart so isBusy is already true when begin returns; a thread that fails
    // to start leaves Finished, which lets begin be called again.
    state_.store(Started);
    if (!thread_.restart()) {
        state_.store(Finished);
        pushError(kErrDownloadThreadStart);
        return false;
    }
    return true;
}

bool HttpGamePatchDownloader::isBusy() { return !isIdleState(state_.load()); }

template <class Busy>
void HttpGamePatchDownloader::waitWhile(Busy busy) {
    while (busy() && !thread_.stopping()) sleepMs(kPollMs);
}

// A step that fails without a code still fails: 20501 marks it.
void HttpGamePatchDownloader::run() {
    // A failed token start returns with its code on the thread's stack; finish then copies it into
    // kept_.
    if (!token_.begin(tokenServer_, uniqueId_, patchUrl_)) return;
    state_.store(TokenRunning);
    // Polls every 1 ms; the wait also ends when the thread is asked to stop, and takeAnswer then
    // finds the request still busy and pushes 20471.
    waitWhile([this] { return token_.isBusy(); });
    std::string address;
    if (!token_.takeAnswer(address)) {
        // A cancelled token request leaves an empty stack; 20501 marks it here, and getResponse
        // removes that code again so the caller sees false with no code.
        if (!hasErrors()) pushError(kErrDownloadSilentFailure);
        return;
    }
    state_.store(TokenReceived);
    // Resume and verification are on for this kind; the transfer copies the table parsed in begin
    // into its own record.
    if (!transfer_.begin(address, uniqueId_, downloadDirectory_, true, &table_)) {
        if (!hasErrors()) pushError(kErrDownloadSilentFailure);
        return;
    }
    state_.store(Transferring);
    waitWhile([this] { return transfer_.isBusy(); });
    // ok_ and resultPath_ are written only here, before finish stores Finished, and are read by
    // getResponse only after that.
    if (!transfer_.getResponse(ok_, resultPath_) && !hasErrors()) pushError(kErrDownloadSilentFailure);
}

void HttpGamePatchDownloader::finish() {
    // The codes are saved before Finished is stored, so a caller that sees the idle state finds
    // kept_ complete.
    copyErrors(kept_);
    state_.store(Finished);
}

bool HttpGamePatchDownloader::getResponse(std::string& patchPath) {
    if (!isIdleState(state_.load())) {
        pushError(kErrTransferBusy);
        return false;
    }
    // Success needs both an empty kept_ and a succeeded transfer; ok_ false with no codes is still
    // a failure.
    if (kept_.empty() && ok_) {
        patchPath = resultPath_;
        return true;
    }
    restoreErrors(kept_);
    if (containsError(kErrDownloadSilentFailure)) clearErrors();
    return false;
}

void HttpGamePatchDownloader::cancel() {
    // Pauses grow 10, 110, 210 … ms until they reach 2010 ms and then stay there; both requests
    // are cancelled again each round because the thread may move from the token stage to the
    // transfer in between.
    unsigned pauseMs = kFirstCancelPauseMs;
    while (!isIdleState(state_.load())) {
        token_.cancel();
        transfer_.cancel();
        sleepMs(pauseMs);
        if (pauseMs < kCancelPauseLimitMs) pauseMs += kCancelPauseStepMs;
    }
}

}  // namespace tavo
