/*
 * Times a minimal apply of an archive patch. It opens the patch and the data file and skips the
 * 12-byte signature. It then reads chunks in order: an 8-byte head holding a big-endian size and a
 * four-byte tag, then the body, then a big-endian CRC-32 over the tag and body. A TVPK chunk whose
 * record byte 4 is 'A' has its payload written into the data file at its block offset times 128.
 * Every other chunk is only checked. The loop counts as successful only when it reaches an EOF_
 * chunk, and the timing covers everything from open to close.
 */
#include "BareLoop.h"

#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace installbench {

namespace {

constexpr std::size_t kSignatureBytes = 12;
constexpr std::size_t kChunkHead = 8;  // size, tag
constexpr std::size_t kChunkCrc = 4;
constexpr std::size_t kRecordHead = 8;    // size, command, operation, two bytes
constexpr std::size_t kBlockFields = 20;  // main id, sub id, file id, block offset, count, delete count
// The block offset field lies 8 bytes into the block fields, which is body byte 16.
constexpr std::size_t kBlockOffsetAt = kRecordHead + 8;
constexpr uint64_t kBlockBytes = 128;

uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Returns false on end of file or a read error, even when some bytes were read first.
bool readAll(int fd, uint8_t* out, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::read(fd, out, length);
        if (n <= 0) return false;
        out += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// pwrite takes an explicit offset, so no file position is involved. Partial writes continue from
// where they stopped.
bool writeAllAt(int fd, const uint8_t* data, std::size_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(offset));
        if (n <= 0) return false;
        data += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// One chunk: its CRC over tag and body checked, an "A" command's data written.
bool chunkLoop(int patch, int data) {
    uint8_t signature[kSignatureBytes];
    if (!readAll(patch, signature, sizeof signature)) return false;
    std::vector<uint8_t> chunk;
    uint8_t head[kChunkHead];
    // Running out of patch before an EOF_ chunk ends this loop and falls through to failure.
    while (readAll(patch, head, sizeof head)) {
        const uint32_t size = be32(head);
        // Four extra bytes hold the CRC that follows the body.
        chunk.resize(size + kChunkCrc);
        if (!readAll(patch, chunk.data(), chunk.size())) return false;
        // The CRC is seeded with the tag and then run over the body. The size field is not
        // covered.
        uLong crc = crc32(crc32(0L, head + 4, 4), chunk.data(), size);
        if (static_cast<uint32_t>(crc) != be32(chunk.data() + size)) return false;
        // An EOF_ chunk counts only after its CRC has passed.
        if (std::memcmp(head + 4, "EOF_", 4) == 0) return true;
        const bool addCommand =
            std::memcmp(head + 4, "TVPK", 4) == 0 && size > kRecordHead + kBlockFields && chunk[4] == 'A';
        // The size check ensures there is at least one payload byte after the 28 bytes of record
        // head and block fields.
        if (addCommand) {
            // For example, an offset field of 3 places the data at byte 384. The product is
            // 64-bit.
            const uint64_t offset = be32(chunk.data() + kBlockOffsetAt) * kBlockBytes;
            const std::size_t payload = kRecordHead + kBlockFields;
            if (!writeAllAt(data, chunk.data() + payload, size - payload, offset)) return false;
        }
    }
    return false;  // no EOF_ chunk
}

}  // namespace

double bareArchiveLoop(const std::string& patchPath, const std::string& dataFilePath) {
    const auto started = std::chrono::steady_clock::now();
    const int patch = ::open(patchPath.c_str(), O_RDONLY | O_CLOEXEC);
    // Without O_TRUNC, bytes of an existing file that lie outside the written ranges keep their
    // old contents.
    const int data = ::open(dataFilePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const bool ok = patch >= 0 && data >= 0 && chunkLoop(patch, data);
    if (patch >= 0) ::close(patch);
    if (data >= 0) ::close(data);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A failed run is still timed, but it reports -1.
    return ok ? took : -1;
}

}  // namespace installbench
