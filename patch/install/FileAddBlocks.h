// The data blocks of an "F" add operation: 16-byte headers in the target
// platform's byte order, raw DEFLATE or stored data, padded to 128 bytes.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavo {

constexpr uint32_t kBlockHeaderSize = 16;
constexpr uint32_t kBlockDataMax = 16384;
constexpr uint32_t kStoredMarker = 32000;

// One block of the payload and the place of its data in the file's bytes.
struct FileBlock {
    uint64_t dataStart = 0;     // in the payload
    uint32_t storedLength = 0;  // bytes of the block's data in the payload
    uint32_t dataLength = 0;
    bool stored = false;
    uint64_t outAt = 0;  // in the decoded data
};

// Walks the block headers only, up to the first empty block: checks every
// header and data range against the payload, lists the blocks and sums their
// data lengths. Pushes its code and fails on a block that does not fit.
bool listFileBlocks(const uint8_t* payload, uint64_t length, bool bigEndian, std::vector<FileBlock>& blocks,
                    uint64_t* total);

// Decodes `count` listed blocks into `out` (the whole decoded data) with
// `inflater`; every compressed block must inflate cleanly to its data length.
// False, with kErrBlockInflate pushed, on the first one that does not.
bool decodeFileBlocks(const uint8_t* payload, const FileBlock* blocks, std::size_t count, uint8_t* out,
                      z_stream* inflater);

}  // namespace tavo
