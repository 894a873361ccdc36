/*
 * Reads a Mendrel patch file chunk by chunk and hands each decoded chunk to the handlers. apply
 * makes two passes: a pre-scan reads the preamble and at most two later chunks to learn
 * extraTotal_ from a "T" command, then the full pass reads signature, file header, optional "APFS"
 * chunk and "APLY" group, and loops over command, directory, late "APLY" and end chunks. Every
 * counted read goes through readRaw, which advances position_ and bytesRead_ and reports progress.
 * Each chunk's stored checksum is compared with file_->crc(). Failures push codes on the shared
 * error stack; truncated or damaged patches are deleted through discardPatch, and cancellation is
 * taken between chunks.
 */
#include "MendrelReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "ByteOrder.h"
#include "CommandTable.h"
#include "ErrorSnapshot.h"
#include "codes/Codes.h"
#include "ProcessState.h"
#include "platform/ErrorStack.h"
#include "platform/FileSystem.h"
#include "platform/SharedNames.h"
#include "platform/WorkerThread.h"

namespace tavo {

namespace {

// Longest piece of a name read at once.
constexpr uint32_t kNamePiece = 2048;
constexpr uint32_t kEndPiece = 10;
// Size of skipExact's stack buffer, 64 KiB.
constexpr uint32_t kSkipPiece = 65536;
constexpr int kDiscardRetries = 10;
// Most chunks the pre-scan reads after the preamble.
constexpr int kPreScanChunks = 2;
// Offset of the 64-bit extraTotal inside a "T" command record; the pre-scan keeps the first 24
// bytes of a record to reach it.
constexpr uint32_t kExtraTotalOffset = 16;
// Every chunk ends with the checksum of its tag and body.
constexpr uint32_t kChecksumBytes = 4;
// An "APLY" body: the option id, four bytes the reader ignores, then the value.
constexpr uint32_t kApplyValueOffset = 8;

// The failure exits of the reader's steps: `fail` adds the step's code to what
// the failed call left, `failAfresh` replaces it, `failUnlessReported` adds
// the code only where nothing more precise is on the stack.
bool fail(int code) {
    pushError(code);
    return false;
}

bool failAfresh(int code) {
    resetError(code);
    return false;
}

bool failUnlessReported(int code) {
    if (!hasErrors()) pushError(code);
    return false;
}

// A handler runs on a clean stack: the codes it pushes stand, a bare -1 gets
// the code of its step.
template <typename Call>
bool callHandler(int code, Call call) {
    // The stack is cleared first, so the only codes left are the handler's; any return value other
    // than -1 is success.
    clearErrors();
    return call() != -1 || failUnlessReported(code);
}

}  // namespace

MendrelReader::MendrelReader() {
    const uint32_t cache = installTuning().readCacheBytes;
    // A read cache of 0 in the tuning selects BufferedFile's default constructor.
    file_ = cache == 0 ? std::make_unique<BufferedFile>() : std::make_unique<BufferedFile>(cache);
}

bool MendrelReader::openPatch() {
    if (!file_->open(patchPath_.c_str(), "rb", 0)) {
        pushError(kErrPatchOpen);
        return false;
    }
    // A size that cannot be read is taken as 0, which makes every later read short.
    if (!file_->size(&fileSize_)) fileSize_ = 0;
    file_->setEndOfData(fileSize_);
    file_->resetCrc();
    return true;
}

void MendrelReader::rewind() {
    // Resets the position and both read counters, so each pass starts at byte 0 and progress
    // starts over.
    position_ = 0;
    bytesRead_ = 0;
    file_->setBytesRead(0);
}

bool MendrelReader::reportProgress() {
    // Reports extraDone_ + bytesRead_ of extraTotal_ + fileSize_. Example: extraTotal 1000, file
    // 500, 200 bytes read, 300 extra done: 500 of 1500. Any nonzero reply stops the read.
    return handlers.onProgress(extraDone_ + bytesRead_, extraTotal_ + fileSize_) == 0;
}

// Never asks the file for bytes past its end, so a short read is detected
// here whatever the cache would deliver.
MendrelReader::Read MendrelReader::readRaw(void* buffer, uint32_t count, uint32_t& got) {
    got = 0;
    // The byte count left is clamped to 0 once the position has reached the end.
    const uint64_t left = position_ < fileSize_ ? fileSize_ - position_ : 0;
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(count, left));
    if (want > 0) {
        if (!file_->readAt(buffer, want, &got, position_)) return Read::Failed;
        // got is clamped to want, so position_ never passes fileSize_.
        got = std::min(got, want);
    }
    position_ += got;
    bytesRead_ += got;
    // Progress is reported after every read, even one of zero bytes; a stop request fails the read
    // with 20876.
    if (!reportProgress()) {
        pushError(kErrProgressStop);
        return Read::Failed;
    }
    // Short whenever fewer than count bytes came. Example: 4 asked, 2 left: got is 2 and the
    // result Short.
    return got == count ? Read::Ok : Read::Short;
}

bool MendrelReader::readExact(void* buffer, uint32_t count) {
    uint32_t got = 0;
    switch (readRaw(buffer, count, got)) {
        case Read::Ok:
            return true;
        case Read::Short:
            // A short read inside a chunk deletes the patch.
            return discardWith(kErrShortRead);
        case Read::Failed:
            break;
    }
    return false;
}

bool MendrelReader::skipExact(uint64_t count) {
    uint8_t piece[kSkipPiece];
    while (count > 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, sizeof piece));
        if (!readExact(piece, n)) return false;
        count -= n;
    }
    return true;
}

bool MendrelReader::readBody(void* buffer, uint32_t count) {
    return readExact(buffer, count) || fail(kErrBodyRead);
}

bool MendrelReader::skipBody(uint64_t count) { return skipExact(count) || fail(kErrBodyRead); }

bool MendrelReader::startChunk(uint32_t& size, ChunkTag& tag) {
    return readChunkHeader(size, tag) || fail(kErrChunkHeader);
}

bool MendrelReader::finishChunk() { return verifyChecksum() || fail(kErrChecksumVerify); }

bool MendrelReader::chunksEnded() {
    // Only kErrEndOfFile on top means a clean end between chunks; it is cleared. Anything else
    // adds the chunk-header code.
    if (lastError() != kErrEndOfFile) return fail(kErrChunkHeader);
    clearErrors();
    return true;
}

void MendrelReader::failShortOfData(int code) {
    // The short-read code goes first, the step's code on top of it.
    discardWith(kErrShortRead);
    pushError(code);
}

bool MendrelReader::discardWith(int code) {
    pushError(code);
    discardPatch();
    return false;
}

void MendrelReader::discardPatch() {
    // Runs at most once per apply; apply resets discarded_.
    if (discarded_) return;
    discarded_ = true;
    // The patch is closed before it is deleted.
    file_->close();
    ErrorSnapshot saved;
    // The delete's own codes are dropped again; only 20877 is added if the patch could not be
    // deleted.
    saved.take();
    const bool deleted =
        !fileExists(patchPath_) || deleteFile(patchPath_, true, kDiscardRetries, installTuning().deleteMs);
    const std::string info = patchPath_ + kInfoSuffix;
    // The info file next to the patch is removed once, without retries; its failure is not
    // reported.
    if (fileExists(info)) deleteFile(info, false, 0, 0);
    saved.restore();
    if (!deleted) pushError(kErrDiscardFailed);
}

bool MendrelReader::readChunkHeader(uint32_t& size, ChunkTag& tag) {
    uint8_t sizeBytes[4];
    uint32_t got = 0;
    const Read sizeRead = readRaw(sizeBytes, sizeof sizeBytes, got);
    if (sizeRead == Read::Failed) return discardWith(kErrSizeRead);
    if (sizeRead == Read::Short) {
        // No byte at a chunk boundary is the normal end, and replaces the stack with kErrEndOfFile
        // for chunksEnded; 1 to 3 bytes is a truncated patch, which is deleted.
        if (got == 0) return failAfresh(kErrEndOfFile);
        resetError(kErrShortRead);
        return discardWith(kErrSizeShort);
    }
    size = loadBe32(sizeBytes);
    // The CRC restarts after the size field, so the checksum covers the tag and body only.
    file_->resetCrc();
    const Read tagRead = readRaw(tag.data(), static_cast<uint32_t>(tag.size()), got);
    // A short tag leaves only the short-read code under 20647; the patch is not deleted at this
    // point.
    if (tagRead == Read::Short) resetError(kErrShortRead);
    return tagRead == Read::Ok || fail(kErrTagRead);
}

bool MendrelReader::verifyChecksum() {
    // Taken before the stored bytes are read, so they are not part of the computed value.
    const uint32_t computed = file_->crc();
    uint8_t stored[4];
    uint32_t got = 0;
    const Read r = readRaw(stored, sizeof stored, got);
    if (r == Read::Short) {
        resetError(kErrShortRead);
        // A truncated checksum deletes the patch; a failed read only fails the step.
        discardPatch();
    }
    if (r != Read::Ok) return fail(kErrChecksumRead);
    if (loadBe32(stored) == computed) return true;
    // On a mismatch the stack is replaced by 20643 and the patch deleted.
    clearErrors();
    return discardWith(kErrChecksumMismatch);
}

MendrelReader::Peek MendrelReader::peekChunkHeader(ChunkTag& tag) {
    // The peek reads uncached and leaves position_ alone, so the next startChunk reads the same
    // eight bytes.
    const uint64_t left = position_ < fileSize_ ? fileSize_ - position_ : 0;
    if (left == 0) {
        resetError(kErrEndOfFile);
        return Peek::End;
    }
    uint8_t bytes[8];
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(sizeof bytes, left));
    uint32_t got = 0;
    if (!file_->readAtUncached(bytes, want, &got, position_)) return Peek::Failed;
    if (got == 0) {
        resetError(kErrEndOfFile);
        return Peek::End;
    }
    // Fewer than 8 bytes left cannot hold a chunk's size and tag.
    if (got < sizeof bytes) {
        resetError(kErrShortRead);
        return Peek::Failed;
    }
    // The tag sits in bytes 4 to 7, after the size.
    std::memcpy(tag.data(), bytes + 4, tag.size());
    return Peek::Ok;
}

bool MendrelReader::readName(std::string& name, uint32_t& consumed) {
    uint8_t lengthBytes[4];
    if (!readExact(lengthBytes, sizeof lengthBytes)) return false;
    const uint32_t n = loadBe32(lengthBytes);
    // Lengths above kNameLengthMax are refused before any allocation; the name is read in pieces
    // of 2048.
    if (n > kNameLengthMax) return fail(kErrNameLength);
    name.assign(n, '\0');
    for (uint32_t done = 0; done < n;) {
        const uint32_t piece = std::min(n - done, kNamePiece);
        if (!readExact(name.data() + done, piece)) return false;
        done += piece;
    }
    // Counts the 4 length bytes too. Example: a 10-byte name consumes 14.
    consumed = n + 4;
    return true;
}

bool MendrelReader::readSignature() {
    uint8_t bytes[sizeof kMendrelSignature];
    uint32_t got = 0;
    const Read r = readRaw(bytes, sizeof bytes, got);
    if (r == Read::Failed) return fail(kErrSignatureRead);
    // A short signature replaces the stack and leaves the patch; a wrong signature deletes it.
    if (r == Read::Short) return failAfresh(kErrSignatureRead);
    return std::memcmp(bytes, kMendrelSignature, sizeof bytes) == 0 || discardWith(kErrSignatureMismatch);
}

bool MendrelReader::readFileHeader() {
    uint32_t size = 0;
    ChunkTag tag{};
    if (!startChunk(size, tag)) return false;
    if (!tagIs(tag, kTagFileHeader)) return failAfresh(kErrUnexpectedTag);
    // Sizes above 244 are refused before reading; a smaller body leaves the rest of the buffer
    // zero.
    if (size > kFileHeaderMax) return failAfresh(kErrFileHeaderSize);
    uint8_t body[kFileHeaderMax] = {};
    if (!readBody(body, size) || !finishChunk()) return false;
    std::memcpy(header_.raw, body, sizeof header_.raw);
    // Each value is big-endian at 8 + 4i. Example: values[0] comes from bytes 8 to 11.
    for (std::size_t i = 0; i < std::size(header_.values); ++i) {
        header_.values[i] = loadBe32(body + sizeof header_.raw + 4 * i);
    }
    // The version is byte 2 of the raw part; only 1 to 3 are accepted.
    if (header_.version() < 1 || header_.version() > 3) return failAfresh(kErrVersion);
    return callHandler(kErrOnFileHeader, [&] { return handlers.onFileHeader(header_); });
}

bool MendrelReader::readApfs() {
    ChunkTag tag{};
    const Peek peek = peekChunkHeader(tag);
    // A patch that ends before any "APFS" chunk passes; the peek's end-of-file code is cleared.
    if (peek == Peek::End) {
        clearErrors();
        return true;
    }
    if (peek == Peek::Failed) return fail(kErrPeek);
    // Another tag means no "APFS" chunk; nothing is consumed.
    if (!tagIs(tag, kTagApfs)) return true;
    uint32_t size = 0;
    uint8_t values[16];
    uint8_t trailer[4];
    // The body read is two big-endian 64-bit values and 4 further bytes that are not used.
    if (!startChunk(size, tag) || !readBody(values, sizeof values) || !readBody(trailer, sizeof trailer) ||
        !finishChunk())
        return false;
    return callHandler(kErrOnApfs, [&] { return handlers.onApfs(loadBe64(values), loadBe64(values + 8)); });
}

// One "APLY" chunk of the group; an option other than 1 or 2 is skipped whole.
bool MendrelReader::readApplyOption(uint32_t size) {
    if (size != kApplyBodySize) return fail(kErrApplySize);
    uint8_t body[kApplyBodySize];
    if (!readBody(body, kApplyValueOffset) ||
        !readBody(body + kApplyValueOffset, kApplyBodySize - kApplyValueOffset) || !finishChunk())
        return false;
    clearErrors();
    const uint32_t optionId = loadBe32(body);
    // Any nonzero value counts as true.
    const bool value = loadBe32(body + kApplyValueOffset) != 0;
    if (optionId == 1) return callHandler(kErrOnApplyOption1, [&] { return handlers.onApplyOption1(value); });
    if (optionId == 2) return callHandler(kErrOnApplyOption2, [&] { return handlers.onApplyOption2(value); });
    return true;
}

bool MendrelReader::readApplyGroup() {
    for (;;) {
        ChunkTag tag{};
        const Peek peek = peekChunkHeader(tag);
        // The group ends at end of file or at the first other tag; onApplyEnd runs in every case,
        // also for an empty group.
        if (peek == Peek::End) break;
        if (peek == Peek::Failed) return fail(kErrPeek);
        if (!tagIs(tag, kTagApply)) break;
        uint32_t size = 0;
        if (!startChunk(size, tag) || !readApplyOption(size)) return false;
    }
    return callHandler(kErrOnApplyEnd, [&] { return handlers.onApplyEnd(); });
}

bool MendrelReader::readPreamble() {
    if (!readSignature()) return false;
    // A step's own more precise codes are kept; its stage code is added only on a bare failure.
    if (!readFileHeader()) return failUnlessReported(kErrFileHeaderStage);
    if (!readApfs()) return failUnlessReported(kErrApfsStage);
    if (!readApplyGroup()) return failUnlessReported(kErrApplyStage);
    return true;
}

// One of the chunks after the "APLY" group; stop is set once nothing more is
// to be learnt. Only the start of a body is kept, so no size is allocated.
bool MendrelReader::preScanChunk(bool& stop) {
    uint32_t size = 0;
    ChunkTag tag{};
    if (!readChunkHeader(size, tag)) {
        chunksEnded();
        stop = true;
        return true;
    }
    if (!tagIs(tag, kTagCommand)) {
        // A chunk other than a command is skipped by moving position_ past its body and checksum,
        // without reading them. Example: size 100 skips 104 bytes.
        position_ += uint64_t{size} + kChecksumBytes;
        return true;
    }
    uint8_t prefix[kExtraTotalOffset + 8] = {};
    // At most 24 bytes are kept; the rest of the body is read through and dropped.
    const uint32_t kept = std::min<uint32_t>(size, sizeof prefix);
    if (!readBody(prefix, kept) || !skipBody(size - kept)) return false;
    // Byte 4 is the command letter. A "T" record ends the scan without reading its checksum;
    // extraTotal_ is read only when all 24 bytes are there, else 0.
    if (kept > 4 && prefix[4] == 'T') {
        extraTotal_ = kept == sizeof prefix ? loadBe64(prefix + kExtraTotalOffset) : 0;
        stop = true;
        return true;
    }
    return finishChunk();
}

bool MendrelReader::preScan() {
    // Rewound before and after, so the full pass starts at byte 0 with counters at zero.
    rewind();
    if (!openPatch()) return false;
    bool ok = readPreamble();
    bool stop = false;
    // Stops at the first failure, at stop, or after two chunks.
    for (int i = 0; ok && !stop && i < kPreScanChunks; ++i) ok = preScanChunk(stop);
    rewind();
    file_->close();
    return ok;
}

bool MendrelReader::takeCancel() {
    if (cancelWord_ == nullptr) return false;
    int expected = 1;
    // Only a word holding 1 is moved to 2, so a cancel is taken once; 0 or 2 means no new cancel.
    return cancelWord_->compare_exchange_strong(expected, 2);
}

int MendrelReader::dispatchCommand(const CommandRecord& r) {
    switch (r.command) {
        case 'A':
            // Add and delete handlers may add to extraDone_ through the pointer, which counts in
            // progress.
            return handlers.onAddData(r, &extraDone_);
        case 'D':
            return handlers.onDeleteData(r, &extraDone_);
        case 'E':
            return handlers.onExpandData(r);
        case 'F':
            return handlers.onFileOperation(r);
        case 'H':
            return handlers.onHeaderWrite(r);
        case 'I':
            return handlers.onCommandI(r);
        case 'T':
            return handlers.onTargetInfo(r);
        case 'X':
            return handlers.onCommandX(r);
        default:
            return -1;
    }
}

// The record is checked whole (checksum, size) before its handler runs, so a
// damaged chunk never reaches the archives.
bool MendrelReader::runCommand(uint32_t size) {
    uint8_t header[128];
    // The first 8 bytes hold the command letter at byte 4; the table gives the rest of the header
    // length.
    if (!readBody(header, kCommonCommandBytes)) return false;
    const CommandInfo* info = findCommand(static_cast<char>(header[4]));
    if (info == nullptr) return fail(kErrUnknownCommand);
    if (!readBody(header + kCommonCommandBytes, info->headerLength - kCommonCommandBytes)) return false;
    CommandRecord record;
    decodeCommandHeader(header, record);
    // A record shorter than its command's header is refused.
    if (record.innerSize < info->headerLength) return fail(kErrInnerSizeShort);
    const uint32_t payloadLength = record.innerSize - info->headerLength;
    // The payload must fit in what is left of the file before anything is allocated. Example: 1000
    // bytes left and a 5000-byte payload: short read, patch deleted.
    if (payloadLength > fileSize_ - std::min(position_, fileSize_)) {
        failShortOfData(kErrBodyRead);
        return false;
    }
    // One buffer holds header and payload of the whole record.
    uint8_t* buffer = recordBuffer(record.innerSize);
    if (buffer == nullptr) return fail(kErrRecordMemory);
    std::memcpy(buffer, header, info->headerLength);
    if (!readBody(buffer + info->headerLength, payloadLength) || !finishChunk()) return false;
    // The size is compared only after the checksum, so a mismatching chunk has still been read
    // through.
    if (size != record.innerSize) return fail(kErrInnerSizeMismatch);
    record.record = buffer;
    record.payload = buffer + info->headerLength;
    record.payloadLength = payloadLength;
    // A handler's -1 adds the command's failure code on top of the handler's own codes.
    return dispatchCommand(record) != -1 || fail(info->failureCode);
}

// One buffer serves every command of a pass: a fresh allocation of a large
// record per command costs a page fault for every page it touches.
uint8_t* MendrelReader::recordBuffer(uint32_t length) {
    // The buffer only grows; a smaller record reuses it. A failed allocation sets the capacity to
    // 0.
    if (length <= recordCapacity_ && record_) return record_.get();
    record_.reset(new (std::nothrow) uint8_t[length]);
    recordCapacity_ = record_ ? length : 0;
    return record_.get();
}

bool MendrelReader::runDirectoryChunk(uint32_t size, bool add) {
    std::string name;
    uint32_t consumed = 0;
    if (!readName(name, consumed)) return fail(kErrBodyRead);
    if (size < consumed) return fail(kErrNameLength);
    uint8_t reserved[kDirectoryTrailer];
    if (!readBody(reserved, sizeof reserved)) return false;
    // The size must be the name plus the 8-byte trailer. Example: a 10-byte name consumes 14, so
    // size must be 22.
    if (uint64_t{size} != uint64_t{consumed} + kDirectoryTrailer) return fail(kErrDirectorySize);
    if (!finishChunk()) return false;
    if (add) return callHandler(kErrOnAddDirectory, [&] { return handlers.onAddDirectory(name); });
    return callHandler(kErrOnDeleteDirectory, [&] { return handlers.onDeleteDirectory(name); });
}

// An "APLY" after the group is dropped unchecked; a longer one is refused.
MendrelReader::Pass MendrelReader::skipLateApply(uint32_t size) {
    const bool skipped =
        size <= kApplyBodySize ? skipBody(uint64_t{size} + kChecksumBytes) : fail(kErrApplySize);
    // Incomplete lets chunkLoop go on; only Abort ends the pass.
    return skipped ? Pass::Incomplete : Pass::Abort;
}

// The end chunk must close the file; a patch that fails here is deleted.
MendrelReader::Pass MendrelReader::readEndChunk(uint32_t size) {
    uint8_t piece[kEndPiece];
    bool ok = true;
    // The end body is read in pieces of 10 and dropped.
    for (uint32_t left = size; ok && left > 0;) {
        const uint32_t n = std::min(left, kEndPiece);
        ok = readBody(piece, n);
        left -= n;
    }
    // The end chunk's checksum must pass and the file must end right after it.
    ok = ok && finishChunk() && (bytesRead_ == fileSize_ || fail(kErrEofNotAtEnd));
    if (ok) return Pass::Complete;
    // Any failure here deletes the patch; discardPatch does nothing if it ran already.
    discardPatch();
    return Pass::Abort;
}

MendrelReader::Pass MendrelReader::chunkLoop() {
    for (;;) {
        // Cancellation is checked before each chunk header, after yielding the thread.
        yieldThread();
        if (takeCancel()) return Pass::Cancelled;
        uint32_t size = 0;
        ChunkTag tag{};
        // End of file between chunks completes the pass; any other header failure leaves it
        // incomplete.
        if (!readChunkHeader(size, tag)) return chunksEnded() ? Pass::Complete : Pass::Incomplete;
        if (tagIs(tag, kTagEntry)) {
            // An "ETRY" chunk after the preamble ends the pass as incomplete.
            fail(kErrEntryChunk);
            return Pass::Incomplete;
        }
        if (tagIs(tag, kTagCommand)) {
            if (runCommand(size)) continue;
            failUnlessReported(kErrEntryChunk);
            return Pass::Incomplete;
        }
        const bool add = tagIs(tag, kTagAddDirectory);
        if (add || tagIs(tag, kTagDeleteDirectory)) {
            if (runDirectoryChunk(size, add)) continue;
            failUnlessReported(add ? kErrAddDirectoryChunk : kErrDeleteDirectoryChunk);
            return Pass::Incomplete;
        }
        if (tagIs(tag, kTagApply)) {
            const Pass skipped = skipLateApply(size);
            if (skipped == Pass::Abort) return skipped;
            continue;
        }
        if (tagIs(tag, kTagEnd)) return readEndChunk(size);
        // Any other tag replaces the stack with 20644.
        failAfresh(kErrUnexpectedTag);
        return Pass::Incomplete;
    }
}

MendrelReader::Pass MendrelReader::runPass() {
    if (!openPatch()) return Pass::Incomplete;
    // Progress is reported once before any byte is read.
    if (!reportProgress()) {
        pushError(kErrProgressStop);
        return Pass::Incomplete;
    }
    if (!readPreamble()) return Pass::Incomplete;
    return chunkLoop();
}

bool MendrelReader::apply(const std::string& patchPath, std::atomic<int>* cancelWord) {
    patchPath_ = patchPath;
    cancelWord_ = cancelWord;
    // State is reset per call, so one reader serves several patches.
    discarded_ = false;
    extraTotal_ = 0;
    extraDone_ = 0;
    fileSize_ = 0;
    file_->resetCrc();
    rewind();
    // onBegin runs before the pre-scan; onEnd follows on every path below.
    handlers.onBegin();
    if (!preScan()) {
        handlers.onEnd();
        return false;
    }
    const Pass pass = runPass();
    file_->close();
    // The record buffer is freed after the pass, so it does not outlive the apply.
    record_.reset();
    recordCapacity_ = 0;
    // An aborted pass still runs onEnd but keeps the reader's codes and fails.
    if (pass == Pass::Abort) {
        handlers.onEnd();
        return false;
    }
    // A nonzero onEnd fails the apply even after a complete pass.
    if (handlers.onEnd() != 0) return false;
    if (pass == Pass::Cancelled) return false;
    const bool complete = pass == Pass::Complete;
    // An incomplete pass with no codes gets the short-read code, so the failure always carries
    // one.
    if (!complete && !hasErrors()) resetError(kErrShortRead);
    // A final progress report; a stop request here fails even a complete pass.
    if (!reportProgress()) {
        pushError(kErrProgressStop);
        return false;
    }
    return complete;
}

}  // namespace tavo
