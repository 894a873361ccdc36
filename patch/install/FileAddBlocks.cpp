/*
 * Checks and decodes the blocks of an "F" add payload in two passes. listFileBlocks walks the
 * headers first, checking every range against the payload and giving each block its offset in the
 * decoded output. decodeFileBlocks then copies or inflates those listed blocks without checking
 * again, so it must only get blocks from a successful list of the same payload.
 */
#include "FileAddBlocks.h"

#include <cstring>
#include <new>

#include <zlib.h>

#include "ByteOrder.h"
#include "codes/Codes.h"
#include "ProcessState.h"
#include "platform/ErrorStack.h"

namespace tavo {

namespace {

// (n + 143) & ~127 rounds the 16-byte header plus n data bytes up to a multiple of 128. Example:
// 100 bytes gives 243 & ~127 = 128, and 113 bytes gives 256.
constexpr uint64_t kPaddingAddend = 143;
constexpr uint64_t kPaddingMask = ~uint64_t{127};

// False (code pushed) when the block at `at` does not fit the payload.
// `next`: where the following block starts.
bool readBlock(const uint8_t* payload, uint64_t length, uint64_t at, bool bigEndian, FileBlock& b,
               uint64_t& next) {
    // The caller keeps `at` below `length`, so this subtraction cannot wrap.
    if (length - at < kBlockHeaderSize) {
        pushError(kErrBlockBounds);
        return false;
    }
    const uint8_t* h = payload + at;
    const uint32_t headerLength = load32(h, bigEndian);
    const uint32_t compressedLength = load32(h + 8, bigEndian);
    b.dataLength = load32(h + 12, bigEndian);
    // A zero data length ends the list; the block's other fields are left at their defaults.
    if (b.dataLength == 0) return true;
    if (b.dataLength > kBlockDataMax) {
        pushError(kErrBlockDataLength);
        return false;
    }
    b.stored = compressedLength == kStoredMarker;
    b.storedLength = b.stored ? b.dataLength : compressedLength;
    b.dataStart = at + headerLength;
    // dataStart is checked against length before the subtraction, so a large header length cannot
    // wrap the bounds check.
    if (b.dataStart > length || length - b.dataStart < b.storedLength) {
        pushError(kErrBlockBounds);
        return false;
    }
    next = at + ((b.storedLength + kPaddingAddend) & kPaddingMask);
    return true;
}

bool inflateBlock(z_stream* z, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength) {
    // Resetting lets one stream serve every block. A block succeeds only if it ends its stream
    // with exactly outLength bytes.
    if (z == nullptr || inflateReset(z) != Z_OK) return false;
    z->next_in = const_cast<Bytef*>(in);
    z->avail_in = inLength;
    z->next_out = out;
    z->avail_out = outLength;
    return inflate(z, Z_FINISH) == Z_STREAM_END && z->total_out == outLength;
}

}  // namespace

bool listFileBlocks(const uint8_t* payload, uint64_t length, bool bigEndian, std::vector<FileBlock>& blocks,
                    uint64_t* total) {
    blocks.clear();
    *total = 0;
    for (uint64_t at = 0; at < length;) {
        FileBlock b;
        uint64_t next = 0;
        if (!readBlock(payload, length, at, bigEndian, b, next)) return false;
        if (b.dataLength == 0) break;
        // outAt is the running total, so the blocks sit back to back in the output, in payload
        // order.
        b.outAt = *total;
        try {
            blocks.push_back(b);
        } catch (const std::bad_alloc&) {
            pushError(kErrFileAddMemory);
            return false;
        }
        *total += b.dataLength;
        at = next;
    }
    return true;
}

bool decodeFileBlocks(const uint8_t* payload, const FileBlock* blocks, std::size_t count, uint8_t* out,
                      z_stream* inflater) {
    for (std::size_t i = 0; i < count; ++i) {
        const FileBlock& b = blocks[i];
        const uint8_t* data = payload + b.dataStart;
        if (b.stored) {
            // `out` must hold the total from listFileBlocks; outAt and dataLength have already
            // been checked.
            std::memcpy(out + b.outAt, data, b.dataLength);
        } else if (!inflateBlock(inflater, data, b.storedLength, out + b.outAt, b.dataLength)) {
            pushError(kErrBlockInflate);
            return false;
        }
    }
    return true;
}

}  // namespace tavo
