/*
 * Runs one GET of a patch file and writes it to disk through a second thread. begin prepares the
 * local files, adds a Range header when there is a resume offset and sends the request. On the
 * pump thread the handlers check the status and length, copy body bytes into one staging half of
 * the buffer and hand each filled half to the writer. The writer's flushRun verifies blocks,
 * writes what passed and saves the record. progress reads the three counters under a shared lock
 * that the handlers take exclusively. getResponse settles the writer, closes the files and decides
 * the outcome, turning a 416 after a complete, verified resume into success.
 */
#include "PatchFileDownload.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "codes/Codes.h"
#include "http/HttpHeaders.h"
#include "http/HttpRequest.h"
#include "http/HttpResponseStatus.h"
#include "platform/DecimalText.h"
#include "platform/ErrorStack.h"
#include "platform/SharedNames.h"

namespace tavo {

namespace {

constexpr int kStatusOkFirst = 200;
constexpr int kStatusOkLast = 299;
constexpr int kStatusRangeNotSatisfiable = 416;

}  // namespace

// Halved until the allocation succeeds.
PatchFileDownload::PatchFileDownload(HttpSession* http)
    : downloadRoot_(kErrLinkInDownload, ConfinedRoot::Links::Refused),
      writer_("PatchFileWriter",
              [this](const uint8_t* data, std::size_t length) { return flushRun(data, length); }),
      slot_(http) {
    // Example: if 10 MiB cannot be allocated, 5 MiB is tried, then 2.5 MiB and so on; if every
    // size down to 1 byte fails, bufferSize_ stays 0.
    for (std::size_t size = kReceiveBufferBytes; size > 0 && !buffer_; size /= 2) {
        buffer_.reset(new (std::nothrow) uint8_t[size]);
        if (buffer_) bufferSize_ = size;
    }
    // Each half is at most 3 MiB and at most half the buffer: a 10 MiB buffer gives 3 MiB halves
    // and a 5 MiB one 2.5 MiB halves; an empty buffer gives 0, which begin refuses with 20492.
    stagingSize_ = std::min(bufferSize_ / 2, kStagingBytes);
}

PatchFileDownload::~PatchFileDownload() {
    // The request is released first so no handler is still feeding the writer when it is settled.
    slot_.release();
    writer_.settle();
}

bool PatchFileDownload::begin(const std::string& address, const std::string& uniqueId,
                              const std::string& downloadDirectory, bool resumeAllowed,
                              const PatchInfoRecord* table) {
    // Cleared before the busy check, so a refused begin leaves only 20491 on the stack.
    clearErrors();
    if (isBusy()) {
        pushError(kErrTransferBusy);
        return false;
    }
    // Any request and any writer run left from the previous transfer are dropped before the record
    // and the staging state are reset.
    slot_.release();
    writer_.settle();
    // With no table the record is zeroed and disabled, which turns off both the length check in
    // onHeaders and verification in flushRun.
    record_ = table ? *table : PatchInfoRecord{};
    if (!table) record_.enabled = 0;
    verifier_.reset(0);
    staged_ = 0;
    stagingHalf_ = 0;
    if (!prepareFiles(address, downloadDirectory, resumeAllowed)) return false;

    auto fail = [this](int code) {
        closeFiles();
        slot_.release();
        pushError(code);
        return false;
    };
    HttpRequest* request = slot_.create();
    // A zero staging size, left by a failed buffer allocation, is reported as 20492, the same as a
    // missing request.
    if (request == nullptr || stagingSize_ == 0) return fail(kErrTransferNoRequest);
    request->setOnHeaders([this](HttpRequest& r, const HttpResponseStatus& status, const HttpHeaders&) {
        return onHeaders(r, status);
    });
    request->setOnBodyData(
        [this](HttpRequest&, const char* data, uint32_t length) { return onBodyData(data, length); });
    request->setOnComplete([this](HttpRequest&, uint32_t) { return onComplete(); });
    if (!request->open(address.c_str(), "GET")) return fail(kErrTransferOpenFailed);
    requestHeaders_ = std::string(kUniqueIdHeader) + ": " + uniqueId + "\r\n";
    // Example: a resume offset of 3145728 adds the header "Range: bytes=3145728-", asking for
    // everything from that byte on.
    if (resumeOffset_ != 0) requestHeaders_ += "Range: bytes=" + std::to_string(resumeOffset_) + "-\r\n";
    {
        // Before the send: the answer handlers read `already`.
        ExclusiveGuard guard(progressLock_);
        already_ = resumeOffset_;
        total_ = 0;
        size_ = 0;
    }
    if (!request->send(requestHeaders_.c_str(), nullptr, 0, 0)) return fail(kErrTransferSendFailed);
    return true;
}

bool PatchFileDownload::isBusy() const { return slot_.get() && slot_.get()->isBusy(); }

void PatchFileDownload::cancel() {
    // The flag is also read by the rehash loop during preparation, which runs before any request
    // exists, so a cancel can end a start.
    cancelFlag_.store(true);
    slot_.cancel();
}

DownloadCounters PatchFileDownload::progress() {
    SharedGuard guard(progressLock_);
    return DownloadCounters{already_, size_, total_};
}

bool PatchFileDownload::onHeaders(HttpRequest& request, const HttpResponseStatus& status) {
    const int code = status.statusCode();
    if (code < kStatusOkFirst || code > kStatusOkLast) {
        pushError(code);
        return false;
    }
    std::string lengthText;
    // Only the leading digits of Content-Length are used; a missing header clears hasLength_ and
    // counts as length 0.
    hasLength_ = request.getHeaderById(kHeaderIdContentLength, lengthText);
    const uint64_t length = hasLength_ ? leadingDigitsU64(lengthText) : 0;
    uint64_t already = 0;
    {
        ExclusiveGuard guard(progressLock_);
        total_ = length;
        already = already_;
        // The file offset the body should end at: a resume from 3145728 with Content-Length
        // 1000000 expects 4145728.
        expectedEnd_ = already + length;
    }
    // With a record, the resume offset plus the announced length must equal patchSize (3145728 +
    // 1000000 against 4145728 passes); on a mismatch the file is restarted from zero and the
    // record saved, so the next attempt asks for the whole file.
    if (record_.enabled == 1 && already + length != record_.patchSize) {
        pushError(kErrLengthMismatch);
        if (beginFromZero()) saveRecord();
        return false;
    }
    return true;
}

bool PatchFileDownload::onBodyData(const char* data, uint32_t length) {
    {
        ExclusiveGuard guard(progressLock_);
        // Counted before any check, so size_ also includes bytes that are then refused.
        size_ += length;
    }
    // A run the writer failed ends the exchange at once, with its codes.
    if (writer_.failed()) return writer_.wait();
    // Without Content-Length there is no end to check against, so only an announced length bounds
    // the body.
    if (hasLength_ && receivedPosition_ + length > expectedEnd_) {
        pushError(kErrBodyTooLong);
        return false;
    }
    // Fills the current half piece by piece: with 3 MiB halves, 2 MiB staged and a 1.5 MiB piece,
    // 1 MiB completes the half and is handed off, and the remaining 0.5 MiB starts the other half.
    uint8_t* half = buffer_.get() + stagingHalf_ * stagingSize_;
    while (length > 0) {
        const std::size_t take = std::min<std::size_t>(length, stagingSize_ - staged_);
        std::memcpy(half + staged_, data, take);
        staged_ += take;
        receivedPosition_ += take;
        data += take;
        length -= static_cast<uint32_t>(take);
        // Reaching the expected end also hands off a half that is not full, so the last short run
        // is written at once.
        if (receivedPosition_ == expectedEnd_ || staged_ == stagingSize_) {
            if (!handOff()) return false;
            half = buffer_.get() + stagingHalf_ * stagingSize_;
        }
    }
    return true;
}

bool PatchFileDownload::handOff() {
    const uint8_t* half = buffer_.get() + stagingHalf_ * stagingSize_;
    const std::size_t length = std::exchange(staged_, 0);
    // Halves are switched before submit, so the next bytes never land in the half the writer is
    // about to read.
    stagingHalf_ = 1 - stagingHalf_;
    return writer_.submit(half, length);
}

// A body without Content-Length ends without reaching the expected end.
bool PatchFileDownload::onComplete() { return (staged_ == 0 || handOff()) && writer_.wait(); }

// A block counts as verified only once its bytes are on disk: after a
// mismatch the bytes up to the end of the last passing block are still
// written and counted, the failing block is not.
bool PatchFileDownload::flushRun(const uint8_t* data, std::size_t length) {
    BlockRun run;
    // Without verification every run passes whole; on a mismatch only run.passedBytes, the bytes
    // of the blocks that passed, are written.
    const bool passed = !verifying() || verifier_.check(record_, data, length, run);
    const std::size_t writable = passed ? length : run.passedBytes;
    if (!writeRun(data, writable)) return false;
    if (run.passedBlocks != 0) {
        record_.verifiedBlocks += run.passedBlocks;
        record_.lastError = 0;
        // A passing run saves the record here; a failing one saves it once below, after lastError
        // is set.
        if (passed) saveRecord();
    }
    if (!passed) {
        // The next preparation reads this code: after a mismatch it fetches again from the
        // verified end instead of rehashing the bytes on disk.
        if (containsError(kErrBlockMismatch)) record_.lastError = kErrBlockMismatch;
        saveRecord();
    }
    // A false result marks the writer as failed, which onBodyData checks to end the exchange.
    return passed;
}

bool PatchFileDownload::writeRun(const uint8_t* data, std::size_t length) {
    if (length == 0) return true;
    uint32_t written = 0;
    const auto count = static_cast<uint32_t>(length);
    // Writes at writePosition_, so after a resume the data lands right after the verified bytes; a
    // short write counts as a failure.
    if (!patchFile_.writeAt(data, count, &written, writePosition_) || written != count) {
        pushError(kErrPatchFileWrite);
        return false;
    }
    writePosition_ += length;
    return true;
}

// 416 means the server holds no bytes past the range start: success only when
// the request asked for the range after a complete, verified file.
bool PatchFileDownload::isCompleteResume() const {
    // Example: a 4145728-byte patch whose blocks all verified gives a resume offset of 4145728;
    // the server answers 416 to "bytes=4145728-", and getResponse reports success.
    return record_.enabled == 1 && resumeOffset_ != 0 && resumeOffset_ == record_.patchSize;
}

bool PatchFileDownload::getResponse(bool& ok, std::string& patchPath) {
    HttpRequest* request = slot_.get();
    if (request && request->isBusy()) {
        pushError(kErrTransferBusy);
        return false;
    }
    // A run still with the writer after a failed exchange: its outcome no longer counts.
    writer_.settle();
    bool succeeded = false;
    // A missing request counts as unfinished, and the call returns false without touching ok.
    const bool finished = request && request->getResult(succeeded);
    // Once past the busy check, the files are closed and the request freed on every path, finished
    // or not.
    closeFiles();
    slot_.release();
    if (!finished) return false;
    // The path is set whenever the exchange finished, even when ok ends up false.
    patchPath = names_.patchPath;
    ok = succeeded;
    if (succeeded) return true;
    if (containsError(kStatusRangeNotSatisfiable) && isCompleteResume()) {
        clearErrors();
        ok = true;
        return true;
    }
    // A cancelled transfer returns false with an empty stack.
    if (containsError(kErrHttpCancelled)) clearErrors();
    return false;
}

}  // namespace tavo
