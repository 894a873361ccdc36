/*
 * Builds benchmark patches with MendrelWriter and reads them back. writeArchivePatch writes a file
 * header and a target, then one add-data command per kAddCommandBytes of incompressible data,
 * writing the same bytes to a plain data file. writeFileAddPatch writes file-add commands for a
 * compressible file, encoding at most 64 distinct pieces and reusing them. Both drain the writer
 * after each command and finish with an end record. listCompressedBlocks walks a finished patch
 * and collects the compressed blocks of each file-add payload as pointers into the patch string,
 * so that string must outlive the list.
 */
#include "BenchPatches.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "MendrelWriter.h"

namespace installbench {

namespace {

constexpr std::size_t kSignatureBytes = 12;
// The frame is 4 bytes of size, 4 bytes of tag, and 4 bytes of checksum.
constexpr std::size_t kChunkFrame = 12;  // size, tag, checksum
constexpr std::size_t kFileHeaderBytes = 32;
constexpr std::size_t kBlockHeaderBytes = 16;
// This value in the compressed-length field marks a stored block, whose stored length is then its
// data length.
constexpr uint32_t kStored = 32000;
// Distinct 1 MiB pieces of file data; the patch cycles through them, so the
// level-6 compression stays a few seconds while every block is inflated anew.
constexpr unsigned kDistinctPieces = 64;
constexpr int kCompressionLevel = 6;

// The deleter closes the files on early returns. The success paths release the pointers and call
// fclose themselves so they can check the result.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// xorshift64*: archive data that does not compress.
void fillRandom(std::string& out, uint64_t& state) {
    // Trailing bytes that do not fill a whole group of 8 are left unchanged.
    for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const uint64_t v = state * 2685821657736338717ull;
        std::memcpy(out.data() + i, &v, 8);
    }
}

// Words from a small vocabulary with numbers between: compresses about 3:1,
// like the game's text and table assets.
std::string compressiblePiece(unsigned seed) {
    static const char* const kWords[] = {"monster", "item", "quest", "npc",    "level", "drop", "skill",
                                         "buff",    "zone", "spawn", "rate",   "hp",    "mp",   "gold",
                                         "name",    "icon", "sound", "effect", "mesh",  "anim"};
    std::string out;
    out.reserve(kFilePieceBytes + 32);
    // Each seed starts its own sequence. Bits 16 and up pick the word, bits 0 and 1 pick the
    // separators, and bits 8 to 19 give a number from 0 to 4095.
    uint32_t x = seed * 2654435761u + 7;
    while (out.size() < kFilePieceBytes) {
        x = x * 1103515245u + 12345u;
        out += kWords[(x >> 16) % (sizeof kWords / sizeof kWords[0])];
        out += (x & 1) ? '=' : ';';
        out += std::to_string((x >> 8) & 0xFFF);
        out += (x & 2) ? '\n' : ',';
    }
    // Cuts off the overshoot of the last word.
    out.resize(kFilePieceBytes);
    return out;
}

// Both patch kinds begin with the file header and the target, drained straight to the file.
bool startPatch(mendrel::MendrelWriter& w, std::FILE* file) {
    w.fileHeader();
    w.target(mendrel::kWin32, 0, 0);
    return w.drainTo(file);
}

}  // namespace

bool writeArchivePatch(const std::string& patchPath, const std::string& dataPath, uint64_t bytes) {
    FilePtr patch(std::fopen(patchPath.c_str(), "wb"));
    FilePtr data(std::fopen(dataPath.c_str(), "wb"));
    if (!patch || !data) return false;
    mendrel::MendrelWriter w;
    if (!startPatch(w, patch.get())) return false;
    std::string piece(kAddCommandBytes, '\0');
    // The fixed seed makes the data identical from run to run.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t at = 0; at < bytes; at += kAddCommandBytes) {
        // Rounds down to whole blocks, so a remainder of 2.5 kBlock writes only 2 kBlock, and a
        // tail shorter than one block writes nothing. The data file receives the same truncated
        // piece.
        piece.resize(std::min<uint64_t>(kAddCommandBytes, bytes - at) / mendrel::kBlock * mendrel::kBlock);
        fillRandom(piece, state);
        w.addData(kMainId, 0, 0, static_cast<uint32_t>(at / mendrel::kBlock), piece);
        // Draining after each command means the writer holds no more than one command's output at
        // a time.
        if (!w.drainTo(patch.get())) return false;
        if (std::fwrite(piece.data(), 1, piece.size(), data.get()) != piece.size()) return false;
    }
    w.end();
    // Short-circuiting leaves any file not yet closed to its deleter.
    return w.drainTo(patch.get()) && std::fclose(patch.release()) == 0 && std::fclose(data.release()) == 0;
}

bool writeFileAddPatch(const std::string& patchPath, uint64_t bytes) {
    FilePtr patch(std::fopen(patchPath.c_str(), "wb"));
    if (!patch) return false;
    mendrel::MendrelWriter w;
    if (!startPatch(w, patch.get())) return false;
    std::vector<std::string> encoded(kDistinctPieces);
    unsigned index = 0;
    for (uint64_t at = 0; at < bytes; at += kFilePieceBytes, ++index) {
        // The first 64 pieces are encoded, and later indices reuse them modulo 64.
        std::string& blocks = encoded[index % kDistinctPieces];
        if (blocks.empty()) {
            std::string piece = compressiblePiece(index);
            piece.resize(std::min<uint64_t>(kFilePieceBytes, bytes - at));
            blocks = mendrel::encodeFileBlocks(piece, false, true, kCompressionLevel);
        }
        // Each command carries its offset `at` and the total file size.
        w.fileAdd(kAddedFileName, at, blocks, bytes);
        if (!w.drainTo(patch.get())) return false;
    }
    w.end();
    return w.drainTo(patch.get()) && std::fclose(patch.release()) == 0;
}

// The blocks of one "F" add payload.
static bool listPayloadBlocks(const uint8_t* p, std::size_t length, std::vector<CompressedBlock>& out) {
    // Each block header is little-endian, with the header length at byte 0, the compressed length
    // at byte 8, and the data length at byte 12.
    for (std::size_t at = 0; at + kBlockHeaderBytes <= length;) {
        const uint32_t headerLength = le32(p + at);
        const uint32_t compressed = le32(p + at + 8);
        const uint32_t dataLength = le32(p + at + 12);
        // A data length of zero ends the block list.
        if (dataLength == 0) break;
        const uint32_t stored = compressed == kStored ? dataLength : compressed;
        if (at + headerLength + stored > length) return false;
        // Stored blocks are skipped, and only compressed ones are collected, as pointers into p.
        if (compressed != kStored) out.push_back({p + at + headerLength, compressed, dataLength});
        // Advances by the stored length plus 16, rounded up to a multiple of 128. A stored length
        // of 100 advances 128 bytes, and 113 advances 256.
        at += (stored + 143) / 128 * 128;
    }
    return true;
}

bool listCompressedBlocks(const std::string& patch, std::vector<CompressedBlock>& out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(patch.data());
    // Starts after the signature and stops when fewer than 12 bytes remain.
    for (std::size_t at = kSignatureBytes; at + kChunkFrame <= patch.size();) {
        const uint32_t size = be32(bytes + at);
        const uint8_t* body = bytes + at + 8;
        // A chunk that overruns the string makes the whole listing fail.
        if (at + kChunkFrame + size > patch.size()) return false;
        // Accepts record byte 4 equal to 'F', provided byte 5 is not 'D', 'R' or 'M'.
        const bool fileAdd = std::memcmp(bytes + at + 4, "TVPK", 4) == 0 && size >= kFileHeaderBytes &&
                             body[4] == 'F' && std::memchr("DRM", body[5], 3) == nullptr;
        if (fileAdd) {
            // The path length is big-endian at body byte 24, and the path follows the 32-byte
            // header.
            const uint32_t pathLength = be32(body + 24);
            if (kFileHeaderBytes + pathLength > size) return false;
            if (!listPayloadBlocks(body + kFileHeaderBytes + pathLength, size - kFileHeaderBytes - pathLength,
                                   out)) {
                return false;
            }
        }
        // Chunk checksums are not verified while walking.
        at += kChunkFrame + size;
    }
    return true;
}

}  // namespace installbench
