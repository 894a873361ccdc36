// Decodes the blocks of an "F" add operation, sharing a large one's blocks
// with a second thread: the blocks are independent, so the installer's
// thread inflates the first half while the helper inflates the second. What
// is decoded, and the code of a block that does not inflate, are those of
// decoding on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FileAddBlocks.h"
#include "RawInflater.h"
#include "platform/HandoffThread.h"

namespace tavo {

class FileBlockDecoder {
public:
    FileBlockDecoder();
    FileBlockDecoder(const FileBlockDecoder&) = delete;
    FileBlockDecoder& operator=(const FileBlockDecoder&) = delete;

    // Decodes the listed blocks into `out` (their whole decoded data).
    // False, with kErrBlockInflate on the calling thread, when any block
    // does not inflate; `out` is no longer touched once this returns.
    bool decode(const uint8_t* payload, const std::vector<FileBlock>& blocks, uint8_t* out);

private:
    bool decodeShare();

    // The helper's share of the current decode, set before each hand-over.
    const uint8_t* sharePayload_ = nullptr;
    const FileBlock* shareBlocks_ = nullptr;
    std::size_t shareCount_ = 0;
    uint8_t* shareOut_ = nullptr;
    RawInflater helperInflater_;  // used on the helper's thread only
    HandoffThread helper_;        // last: joined before the members it uses go
};

}  // namespace tavo
