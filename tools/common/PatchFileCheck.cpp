/*
 * Checks a patch file by reading it once from front to back, changing nothing. checkPatchFile
 * opens the file, takes its size from fstat and hands both to a PatchWalker. walk matches the
 * signature, then loops over two steps. readChunk verifies each chunk's framing against the bytes
 * left and checks its CRC-32. checkPlace moves a Stage through the allowed chunk order and checks
 * each kind's body size. The walker's offset_ is the single position shared by all reads, and
 * every message names the chunk's index and byte offset.
 */
#include "PatchFileCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

namespace zanth::tools {

namespace {

constexpr unsigned char kSignature[12] = {0x91, 'M', 'E', 'N', 'D', 'R', 'E', 'L', 0x0D, 0x0A, 0x1A, 0x0A};
// A chunk is a big-endian 4-byte body size, a 4-byte tag, the body, then a 4-byte CRC-32 over tag
// and body.
constexpr uint32_t kFrameBytes = 8;  // size and tag
constexpr uint32_t kChecksumBytes = 4;
constexpr uint32_t kFileHeaderMax = 244;
// Index of the format version in the FHDR body; it is read from prefix, so a body under 3 bytes
// shows version 0 and fails.
constexpr std::size_t kVersionByte = 2;
constexpr uint8_t kMinVersion = 1;
constexpr uint8_t kMaxVersion = 3;
constexpr uint32_t kApfsBody = 20;
constexpr uint32_t kApplyBody = 12;
// A TVPK body opens with a big-endian innerSize, and its command letter sits at byte 4.
constexpr uint32_t kCommonCommandBytes = 8;
constexpr std::size_t kCommandByte = 4;
constexpr uint32_t kNameLengthBytes = 4;
constexpr uint32_t kNameLengthMax = 0x300000;
// Bytes after the name in ADIR and DELD bodies, so a valid body is 4 + name length + 8 bytes.
constexpr uint32_t kDirectoryTrailer = 8;
constexpr std::size_t kReadPiece = 1 << 20;

struct CommandHeader {
    char command;
    uint32_t length;  // the common 8 bytes included
};
// The least innerSize for each command letter: the 8 common bytes plus the fixed fields
// MendrelWriter writes for it. For example, 'F' with 24 field bytes gives 32, and 'T' with 120
// gives 128.
constexpr CommandHeader kCommandHeaders[] = {
    {'A', 28}, {'D', 28}, {'E', 28}, {'F', 32}, {'I', 32}, {'H', 16}, {'X', 16}, {'T', 128},
};

// Where a chunk may stand: "FHDR" first, "APFS" only right after it, then
// the "APLY" group, then the commands.
enum class Stage { fileHeader, afterFileHeader, applyGroup, commands };

struct Chunk {
    uint64_t index = 0;   // from 1
    uint64_t offset = 0;  // of its size field
    uint32_t size = 0;
    char tag[4] = {};
    // Lets checkPlace read sizes and command letters without holding the whole body; a body
    // shorter than 8 bytes leaves zeros in the rest.
    unsigned char prefix[kCommonCommandBytes] = {};  // the body's first bytes, zero past its end

    bool is(const char* expected) const { return std::memcmp(tag, expected, sizeof tag) == 0; }
};

uint32_t loadBe32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

class PatchWalker {
public:
    // The buffer is never larger than the file, so a small file costs no 1 MiB allocation.
    PatchWalker(std::FILE* file, uint64_t size)
        : file_(file), size_(size), buffer_(static_cast<std::size_t>(std::min<uint64_t>(size, kReadPiece))) {}

    // Empty when the file reads through to its "EOF_" chunk, else the problem.
    std::string walk();

private:
    bool read(void* to, std::size_t count);
    std::string readChunk(Chunk& chunk);
    std::string checkPlace(const Chunk& chunk, Stage& stage) const;
    static std::string where(const Chunk& chunk);
    static std::string name(const Chunk& chunk) { return "chunk " + std::to_string(chunk.index); }

    std::FILE* file_;
    uint64_t size_;
    uint64_t offset_ = 0;
    std::vector<unsigned char> buffer_;
};

// offset_ advances only on a full read, so it stays the true position for the messages and for the
// end test in walk.
bool PatchWalker::read(void* to, std::size_t count) {
    if (std::fread(to, 1, count, file_) != count) return false;
    offset_ += count;
    return true;
}

// Bytes outside printable ASCII, and the double quote, become '?', so a damaged tag cannot break
// the quoted message.
std::string PatchWalker::where(const Chunk& chunk) {
    std::string tag(chunk.tag, sizeof chunk.tag);
    for (char& c : tag)
        if (c < 0x20 || c > 0x7e || c == '"') c = '?';
    return "(\"" + tag + "\" at byte " + std::to_string(chunk.offset) + ")";
}

// The framing and the checksum of the chunk at the current offset.
std::string PatchWalker::readChunk(Chunk& chunk) {
    // Fixed before any read, so a failed read always reports the byte where this chunk starts.
    const std::string readError = "cannot be read at byte " + std::to_string(offset_);
    // Sizes are checked against the size taken at open before anything is read, so a wrong size
    // field shows up as a cut chunk rather than a read past the end.
    const uint64_t left = size_ - offset_;
    if (left < kFrameBytes)
        return name(chunk) + " at byte " + std::to_string(chunk.offset) + " is cut inside its size and tag";
    unsigned char frame[kFrameBytes];
    if (!read(frame, sizeof frame)) return readError;
    chunk.size = loadBe32(frame);
    std::memcpy(chunk.tag, frame + 4, sizeof chunk.tag);
    // The body and checksum must fit after the frame: with 30 bytes left, a 20-byte body needs 8 +
    // 20 + 4 = 32 and is refused. The 64-bit sum keeps a size near 2^32 from wrapping.
    if (uint64_t{chunk.size} + kChecksumBytes > left - kFrameBytes)
        return name(chunk) + " is cut short " + where(chunk) + ": " + std::to_string(chunk.size) +
               " body bytes announced, " + std::to_string(left - kFrameBytes) +
               " bytes left with its checksum";
    // The CRC runs over the tag first and then the body, in the same order MendrelWriter::chunk
    // uses.
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(chunk.tag), sizeof chunk.tag);
    std::memset(chunk.prefix, 0, sizeof chunk.prefix);
    for (uint32_t done = 0; done < chunk.size;) {
        const auto piece = static_cast<uint32_t>(std::min<std::size_t>(chunk.size - done, buffer_.size()));
        if (!read(buffer_.data(), piece)) return readError;
        // Only pieces reaching into the first 8 body bytes fill the prefix.
        if (done < sizeof chunk.prefix)
            std::memcpy(chunk.prefix + done, buffer_.data(),
                        std::min<std::size_t>(piece, sizeof chunk.prefix - done));
        crc = crc32(crc, buffer_.data(), piece);
        done += piece;
    }
    unsigned char stored[kChecksumBytes];
    if (!read(stored, sizeof stored)) return readError;
    // The stored checksum is big-endian and is compared with the low 32 bits of zlib's value.
    if (loadBe32(stored) != static_cast<uint32_t>(crc))
        return "checksum of " + name(chunk) + " wrong " + where(chunk);
    return {};
}

// The order and the sizes the installer checks before it acts on a chunk.
std::string PatchWalker::checkPlace(const Chunk& chunk, Stage& stage) const {
    const std::string at = name(chunk) + " " + where(chunk) + ": ";
    // The first chunk after the signature must be FHDR, with a body of at most 244 bytes and a
    // version from 1 to 3.
    if (stage == Stage::fileHeader) {
        if (!chunk.is("FHDR")) return at + "the file does not begin with its FHDR chunk";
        if (chunk.size > kFileHeaderMax)
            return at + "FHDR body of " + std::to_string(chunk.size) + " bytes, more than 244";
        const uint8_t version = chunk.prefix[kVersionByte];
        if (version < kMinVersion || version > kMaxVersion)
            return at + "format version " + std::to_string(version) + ", not 1 to 3";
        stage = Stage::afterFileHeader;
        return {};
    }
    // APFS is taken only directly after FHDR; anywhere later it falls through to the refusal at
    // the end.
    if (chunk.is("APFS") && stage == Stage::afterFileHeader) {
        stage = Stage::applyGroup;
        return chunk.size == kApfsBody ? std::string()
                                       : at + "APFS body of " + std::to_string(chunk.size) + " bytes, not 20";
    }
    if (chunk.is("APLY")) {
        // APLY may also come among the commands, and there it leaves the stage at commands, so no
        // APFS can follow.
        if (stage != Stage::commands) stage = Stage::applyGroup;
        return chunk.size == kApplyBody
                   ? std::string()
                   : at + "APLY body of " + std::to_string(chunk.size) + " bytes, not 12";
    }
    if (chunk.is("TVPK")) {
        stage = Stage::commands;
        if (chunk.size < kCommonCommandBytes) return at + "command shorter than its 8 common bytes";
        const char command = static_cast<char>(chunk.prefix[kCommandByte]);
        const auto header = std::find_if(std::begin(kCommandHeaders), std::end(kCommandHeaders),
                                         [command](const CommandHeader& h) { return h.command == command; });
        if (header == std::end(kCommandHeaders))
            return at + "unknown command letter " + std::to_string(static_cast<unsigned char>(command));
        // innerSize must equal the body size exactly: a 'D' record with a 28-byte body must
        // announce 28, which is also its least length.
        const uint32_t innerSize = loadBe32(chunk.prefix);
        if (innerSize != chunk.size)
            return at + "innerSize " + std::to_string(innerSize) + " differs from the chunk size " +
                   std::to_string(chunk.size);
        if (innerSize < header->length)
            return at + "command shorter than its " + std::to_string(header->length) + "-byte header";
        return {};
    }
    if (chunk.is("ADIR") || chunk.is("DELD")) {
        stage = Stage::commands;
        // The length is read only when the body holds it, and the sum is taken in 64 bits so a
        // huge length cannot wrap into a match. For example, name length 4 needs a 16-byte body.
        const uint32_t length = chunk.size < kNameLengthBytes ? 0 : loadBe32(chunk.prefix);
        if (chunk.size < kNameLengthBytes || length > kNameLengthMax ||
            uint64_t{length} + kNameLengthBytes + kDirectoryTrailer != chunk.size)
            return at + "name length does not fit the chunk size " + std::to_string(chunk.size);
        return {};
    }
    // EOF_ is accepted in any stage after FHDR and with any body size.
    if (chunk.is("EOF_")) return {};
    return at + "a chunk the installer does not take here";
}

std::string PatchWalker::walk() {
    unsigned char signature[sizeof kSignature];
    if (size_ < sizeof kSignature || !read(signature, sizeof signature) ||
        std::memcmp(signature, kSignature, sizeof signature) != 0)
        return "not a Mendrel patch file (no signature)";
    Stage stage = Stage::fileHeader;
    Chunk chunk;
    for (uint64_t index = 1;; ++index) {
        // Ending exactly at a chunk boundary is the cut this check exists to catch: without EOF_
        // the file is incomplete.
        if (offset_ == size_)
            return stage == Stage::fileHeader
                       ? "ends before its FHDR chunk"
                       : "ends without its EOF_ chunk (after chunk " + std::to_string(index - 1) +
                             ", at byte " + std::to_string(offset_) + ")";
        chunk.index = index;
        chunk.offset = offset_;
        std::string problem = readChunk(chunk);
        if (problem.empty()) problem = checkPlace(chunk, stage);
        if (!problem.empty()) return problem;
        // EOF_ must also end the file; any trailing bytes are counted in the message.
        if (chunk.is("EOF_"))
            return offset_ == size_ ? std::string()
                                    : std::to_string(size_ - offset_) + " bytes follow its EOF_ chunk (" +
                                          name(chunk) + " at byte " + std::to_string(chunk.offset) + ")";
    }
}

}  // namespace

bool checkPatchFile(const std::string& path, std::string& error) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    struct stat info {};
    // fstat on the opened descriptor gives the size of the same file walk reads; S_ISREG turns
    // away directories and devices.
    if (!file || ::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path + ": cannot be opened as a patch file";
        return false;
    }
    PatchWalker walker(file.get(), static_cast<uint64_t>(info.st_size));
    const std::string problem = walker.walk();
    if (!problem.empty()) error = path + ": " + problem;
    return problem.empty();
}

}  // namespace zanth::tools
