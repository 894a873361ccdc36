// Command "F": add a file from data blocks, delete a file, remove a release,
// make a directory.
#include <algorithm>
#include <memory>
#include <new>

#include "FileAddBlocks.h"
#include "codes/Codes.h"
#include "MendrelApplier.h"
#include "ProcessState.h"
#include "ReleaseRemoval.h"
#include "SafePath.h"
#include "platform/ErrorStack.h"
#include "platform/FileSystem.h"
#include "platform/WorkerThread.h"

namespace tavo {

namespace {

// Attempts to open a file-add target before giving up; between two attempts the worker sleeps
// fileAddOpenMs of the install tuning.
constexpr int kAddOpenAttempts = 16;
constexpr int kDeleteRetries = 10;
// Largest count handed to one File::write call, so each piece fits the uint32_t count the write
// takes.
constexpr uint32_t kWritePiece = 1u << 30;

// The message is set before the code is pushed, so the path goes with the code now on top of the
// stack.
void failWithPath(const std::string& path, int code) {
    setErrorMessage(path.c_str());
    pushError(code);
}

// A refusal is final: the path leads out of the installation, and waiting
// changes nothing.
bool openAddTarget(File& file, const ConfinedRoot& root, const std::string& relative, uint64_t fileOffset) {
    // A later piece (nonzero offset) of a file that already exists opens with "r+b", so the bytes
    // the earlier pieces wrote stay; offset 0, or a path that is no existing file, opens with
    // "w+b", which creates or truncates. Example: offset 0 on an existing file empties it first.
    const char* mode = fileOffset != 0 && root.kind(relative) == ConfinedRoot::Kind::File ? "r+b" : "w+b";
    for (int attempt = 1;; ++attempt) {
        if (file.open(root, relative.c_str(), mode, 0)) return true;
        // Stops after kAddOpenAttempts tries, or at the first try the root refused.
        if (attempt == kAddOpenAttempts || root.refused()) return false;
        // Drops the failed attempt's codes, so after a final failure only that try's codes remain.
        clearErrors();
        sleepMs(installTuning().fileAddOpenMs);
    }
}

// Keeps the open file when the previous piece went to the same path.
File* addTargetFor(const ConfinedRoot& root, const std::string& relative, const std::string& path,
                   uint64_t fileOffset) {
    AddFileTarget& target = addFileTarget();
    // The full path is compared, so successive pieces of one file share a single open handle.
    if (target.file && target.file->isOpen() && target.path == path) return target.file.get();
    // Any other target is closed first, so at most one add target is open at a time.
    closeAddFileTarget();
    std::unique_ptr<File> file(new (std::nothrow) File);
    if (!file) {
        pushError(kErrFileObjectMemory);
        return nullptr;
    }
    if (!openAddTarget(*file, root, relative, fileOffset)) {
        failWithPath(path, kErrFileAddOpen);
        return nullptr;
    }
    // The shared target takes ownership only after a successful open; on failure the new File is
    // freed here.
    target.file = std::move(file);
    target.path = path;
    return target.file.get();
}

bool writeAll(File& file, const uint8_t* data, uint64_t length) {
    while (length > 0) {
        // Example: 3 GiB of data goes out as three 1 GiB writes.
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length, kWritePiece));
        uint32_t written = 0;
        // A write that reports fewer bytes than asked counts as failure; there is no retry.
        if (!file.write(data, piece, &written) || written != piece) return false;
        data += piece;
        length -= piece;
    }
    return true;
}

}  // namespace

int MendrelApplier::fileOperation(const CommandRecord& r) {
    stripTrailingSeparator(installDirectory_);
    // Data files held open by the other commands are closed before any file operation.
    closeDataFiles();
    // The path comes first in the payload and must fit inside it; the bytes after it are the block
    // data of an add.
    if (r.pathLength > r.payloadLength) {
        pushError(kErrPathLength);
        return -1;
    }
    const char* text = reinterpret_cast<const char*>(r.payload);
    // The path ends at its first NUL or at pathLength. Example: pathLength 10 holding "a/b" and
    // seven NULs gives "a/b".
    const std::string relative(text, std::find(text, text + r.pathLength, '\0'));
    // Checked before the path is joined or used by any operation.
    if (!isContainedRelativePath(relative)) {
        failWithPath(relative, kErrPathOutside);
        return -1;
    }
    const std::string target = joinInstallPath(relative);
    switch (r.operation) {
        case 'D':
            return deleteTargetFile(relative, target);
        case 'R':
            return removeRelease(target, relative, r.expansionId);
        case 'M':
            return makeDirectory(relative, target);
        // Any operation letter other than D, R or M is an add; its block data starts right after
        // the pathLength path bytes.
        default:
            return addFile(r, relative, target, r.payload + r.pathLength, r.payloadLength - r.pathLength);
    }
}

int MendrelApplier::addFile(const CommandRecord& r, const std::string& relative, const std::string& target,
                            const uint8_t* blocks, uint64_t blocksLength) {
    // An empty path, one ending in a separator (no file name) or an existing directory is refused
    // with kErrPathLength.
    if (target.empty() || isSeparator(target.back()) ||
        installRoot_.kind(relative) == ConfinedRoot::Kind::Directory) {
        failWithPath(target, kErrPathLength);
        return -1;
    }
    uint64_t total = 0;
    // Parses the block headers into fileBlocks_ and sums their decoded lengths into total.
    if (!listFileBlocks(blocks, blocksLength, bigEndian(), fileBlocks_, &total)) return -1;
    // Kept across the pieces of a file: a fresh buffer per piece costs a page
    // fault for every page it touches.
    if (total > decodeCapacity_ || !decoded_) {
        // A total of 0 still allocates one byte, so a non-null buffer marks success; on failure
        // the capacity drops to 0 and the next add allocates again.
        decoded_.reset(new (std::nothrow) uint8_t[total == 0 ? 1 : total]);
        decodeCapacity_ = decoded_ ? total : 0;
    }
    uint8_t* data = decoded_.get();
    if (data == nullptr) {
        pushError(kErrFileAddMemory);
        return -1;
    }
    // Decoding happens before the target is opened, so damaged block data fails without touching
    // the file.
    if (!blockDecoder_.decode(blocks, fileBlocks_, data)) return -1;
    File* file = addTargetFor(installRoot_, relative, target, r.fileOffset);
    if (file == nullptr) return -1;
    uint64_t position = 0;
    // The position the seek reports must equal fileOffset, otherwise the piece is not written.
    if (!file->seek(static_cast<int64_t>(r.fileOffset), 0, &position) || position != r.fileOffset) {
        failWithPath(target, kErrSeek);
        return -1;
    }
    if (!writeAll(*file, data, total)) {
        // The handle is closed after a failed write, so a later piece for this path opens the file
        // afresh.
        closeAddFileTarget();
        failWithPath(target, kErrShortWrite);
        return -1;
    }
    return 0;
}

// A missing target is success; a link is deleted itself, never what it points to.
int MendrelApplier::deleteTargetFile(const std::string& relative, const std::string& target) {
    // Closes the add target first, so no open handle of the same path is held during the delete.
    closeAddFileTarget();
    if (installRoot_.deleteFile(relative, true, kDeleteRetries, installTuning().deleteMs)) return 0;
    // The missing-file code is cleared and success returned, so deleting an absent file twice
    // passes.
    if (lastError() == kErrDeleteMissingFile) {
        clearErrors();
        return 0;
    }
    failWithPath(target, kErrFileDelete);
    return -1;
}

int MendrelApplier::removeRelease(const std::string& target, const std::string& relativePath,
                                  uint16_t expansionId) {
    closeAddFileTarget();
    const ConfinedRoot::Kind kind = installRoot_.kind(relativePath);
    if (kind != ConfinedRoot::Kind::Directory) {
        // A refused path is recorded on the root before the failure is reported.
        if (kind == ConfinedRoot::Kind::Refused) installRoot_.refuse();
        failWithPath(target, kErrReleaseNotDirectory);
        return -1;
    }
    // Walks the release directory for expansionId; on failure lastFailure gives the path where the
    // walk stopped.
    ReleaseRemoval walk(installRoot_, relativePath, expansionId, installTuning().deleteMs);
    if (walk.run()) return 0;
    failWithPath(walk.lastFailure(), kErrReleaseDelete);
    return -1;
}

// The outcome is not reported, unless the path leads out of the installation.
int MendrelApplier::makeDirectory(const std::string& relative, const std::string& target) {
    closeAddFileTarget();
    if (installRoot_.createDirectories(relative)) return 0;
    if (installRoot_.refused()) {
        setErrorMessage(target.c_str());
        return -1;
    }
    // Any failure other than a refusal is cleared and reported as success.
    clearErrors();
    return 0;
}

}  // namespace tavo
