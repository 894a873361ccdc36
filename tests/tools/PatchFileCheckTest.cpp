// The publisher's whole-file check of a patch: valid patches pass; every cut
// and every changed byte is refused; each kind of damage is named with the
// file and the chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "MendrelWriter.h"
#include "PatchFileCheck.h"
#include "support/TempDir.h"

namespace {

using mendrel::MendrelWriter;
using zanth::tools::checkPatchFile;

// Bytes before the first chunk: chunkEnds starts walking here, and a patch cut to exactly this
// length is refused as ending before its FHDR chunk.
constexpr std::size_t kSignatureBytes = 12;

// Every chunk kind, commands of each letter, a late "APLY" and an "EOF_"
// with a body.
std::string fullPatch() {
    // Chunks are written in call order: FHDR, APFS, two APLY, the target, then the "A" command
    // from addData as chunk 6, which EachDamageIsNamed relies on.
    MendrelWriter w;
    w.fileHeader().apfs(1, 2).applyOption(1, 1).applyOption(2, 0);
    w.target(mendrel::kWin32, 0, 256).addData(1, 0, 0, 0, std::string(256, 'a')).deleteData(1, 0, 0, 4, 2);
    w.expandData(1, 0, 0, 0, 1).headerWrite('D', 'V', 1, 0, 0, std::string(1024, 'h'));
    w.fileAdd("data/readme.txt", 0, mendrel::encodeFileBlocks("hello", false, true)).fileDelete("old.txt");
    w.addDirectory("new").applyOption(1, 0).deleteDirectory("gone").commandI().commandX();
    // EveryChangedByteIsRefused expects a changed byte even in this "tail" body to be refused.
    return w.end("tail").bytes();
}

// Offsets where each chunk ends, read from the size fields.
std::vector<std::size_t> chunkEnds(const std::string& patch) {
    // Each chunk is a 4-byte big-endian body size, a 4-byte tag, the body and a 4-byte checksum,
    // so it spans 12 + size bytes; ends[0] is where chunk 1 ends, and ends[k-1] is where chunk k
    // ends.
    std::vector<std::size_t> ends;
    // The walk stops once fewer than 8 bytes remain; on a cut patch the last end pushed can lie
    // past patch.size().
    for (std::size_t at = kSignatureBytes; at + 8 <= patch.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(patch.data() + at);
        at += 8 + (std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 | std::size_t{p[2]} << 8 | p[3]) + 4;
        ends.push_back(at);
    }
    return ends;
}

struct Outcome {
    bool passed;
    std::string error;
};

// Every call writes the same path in dir, so every error message must begin with dir / "p.mdp: ",
// which the tests check.
Outcome check(const tavotest::TempDir& dir, const std::string& bytes) {
    const std::string path = dir / "p.mdp";
    // Rewriting through a truncation would make ext4 flush the file each time.
    std::filesystem::remove(path);
    tavotest::writeFile(path, bytes);
    Outcome outcome;
    outcome.passed = checkPatchFile(path, outcome.error);
    return outcome;
}

TEST(PatchFileCheck, ValidPatchesPass) {
    tavotest::TempDir dir;
    // FHDR followed directly by EOF_ is the shortest patch the writer makes, and it must pass just
    // as the full one does.
    const std::string patches[] = {
        fullPatch(), MendrelWriter().fileHeader().end().bytes(),
        MendrelWriter().fileHeader(3, 3).end().bytes(),  // a short header
    };
    for (const std::string& patch : patches) {
        const Outcome o = check(dir, patch);
        EXPECT_TRUE(o.passed) << o.error;
        // A pass must leave the error text empty, not merely unused.
        EXPECT_TRUE(o.error.empty());
    }
}

TEST(PatchFileCheck, EveryCutIsRefused) {
    tavotest::TempDir dir;
    const std::string patch = fullPatch();
    const std::vector<std::size_t> ends = chunkEnds(patch);
    // The walk must land exactly on the file's end, or the boundaries used below would be wrong.
    ASSERT_EQ(ends.back(), patch.size());
    // Every prefix from 0 bytes to one short of the whole is refused; only a prefix ending right
    // after a whole chunk gets the missing-EOF_ message, so length 12 (signature only) gets a
    // different one because it is not in ends.
    for (std::size_t length = 0; length < patch.size(); ++length) {
        const Outcome o = check(dir, patch.substr(0, length));
        ASSERT_FALSE(o.passed) << "cut at " << length;
        ASSERT_TRUE(o.error.starts_with(dir / "p.mdp: ")) << o.error;
        const bool atBoundary = std::find(ends.begin(), ends.end(), length) != ends.end();
        ASSERT_EQ(o.error.find("ends without its EOF_ chunk") != std::string::npos, atBoundary)
            << "cut at " << length << ": " << o.error;
    }
}

TEST(PatchFileCheck, EveryChangedByteIsRefused) {
    tavotest::TempDir dir;
    const std::string patch = fullPatch();
    // 0x01 and 0x80 flip the lowest and the highest bit of each byte in turn, through signature,
    // size fields, tags, bodies, checksums and the EOF_ body.
    for (const char flip : {'\x01', '\x80'}) {
        for (std::size_t at = 0; at < patch.size(); ++at) {
            std::string changed = patch;
            changed[at] ^= flip;
            ASSERT_FALSE(check(dir, changed).passed) << "byte " << at << " ^ " << int(flip & 0xff);
        }
    }
}

// XOR with 0x55 changes the byte whatever its value was.
std::string withByteChanged(std::string bytes, std::size_t at) {
    bytes[at] ^= 0x55;
    return bytes;
}

// A 4-byte big-endian name length, the name, then 8 zero bytes: directoryBody(5, "abc") is 4 + 3 +
// 8 = 15 bytes, while a length of 5 would need 17, hence "does not fit the chunk size 15".
std::string directoryBody(uint32_t nameLength, const std::string& name) {
    std::string body;
    mendrel::putBe32(body, nameLength);
    return body + name + std::string(8, '\0');
}

TEST(PatchFileCheck, EachDamageIsNamed) {
    const std::string full = fullPatch();
    const std::vector<std::size_t> ends = chunkEnds(full);
    // Chunk 6 is the "A" command; its body starts 8 bytes after chunk 5 ends.
    const std::string sixth = "(\"TVPK\" at byte " + std::to_string(ends[4]) + ")";
    // The signature and default FHDR make 268 bytes, so 3 zero bytes after them start chunk 2 at
    // byte 268 with only 3 of its 8 size-and-tag bytes.
    const std::string header = MendrelWriter().fileHeader().bytes();
    std::string eightFields;
    // Eight bytes holding the 64-bit value 7, used as the command fields of the X, Q and A records
    // below.
    mendrel::putBe64(eightFields, 7);
    struct Case {
        const char* name;
        std::string bytes;
        std::string problem;
    };
    // ends[4] + 8 + 30 lands 30 bytes into chunk 6's body; ends[4] - 1 is the last checksum byte
    // of chunk 5; ends[5] - 10 stops 6 bytes before chunk 6's checksum, inside its body; 'Q' is
    // letter 81 in ASCII.
    const Case cases[] = {
        {"no EOF_", MendrelWriter().fileHeader().addDirectory("a").bytes(),
         "ends without its EOF_ chunk (after chunk 2, at byte"},
        {"checksum", withByteChanged(full, ends[4] + 8 + 30), "checksum of chunk 6 wrong " + sixth},
        {"checksum field", withByteChanged(full, ends[4] - 1), "checksum of chunk 5 wrong"},
        {"bytes after EOF_", full + "xy", "2 bytes follow its EOF_ chunk"},
        {"cut in a body", full.substr(0, ends[5] - 10), "chunk 6 is cut short " + sixth},
        {"cut in a frame", header + std::string(3, '\0'),
         "chunk 2 at byte 268 is cut inside its size and tag"},
        {"not a patch", "GIF89a and more bytes", "not a Mendrel patch file"},
        {"signature only", full.substr(0, kSignatureBytes), "ends before its FHDR chunk"},
        {"no FHDR first", MendrelWriter().addDirectory("a").end().bytes(),
         "does not begin with its FHDR chunk"},
        {"version 4", MendrelWriter().fileHeader(4).end().bytes(), "format version 4, not 1 to 3"},
        {"FHDR 245", MendrelWriter().fileHeader(1, 245).end().bytes(), "FHDR body of 245 bytes"},
        {"second FHDR", MendrelWriter().fileHeader().fileHeader().end().bytes(), "chunk 2 (\"FHDR\""},
        {"ETRY", MendrelWriter().fileHeader().chunk("ETRY", "").end().bytes(), "does not take here"},
        {"late APFS", MendrelWriter().fileHeader().addDirectory("a").apfs(1, 2).end().bytes(),
         "chunk 3 (\"APFS\" at byte"},
        {"unknown tag", MendrelWriter().fileHeader().chunk("ZZZZ", "abc").end().bytes(),
         "does not take here"},
        {"APFS size", MendrelWriter().fileHeader().chunk("APFS", std::string(16, '\0')).end().bytes(),
         "APFS body of 16 bytes, not 20"},
        {"APLY size", MendrelWriter().fileHeader().chunk("APLY", std::string(8, '\0')).end().bytes(),
         "APLY body of 8 bytes, not 12"},
        {"innerSize",
         MendrelWriter()
             .fileHeader()
             .command(mendrel::commandRecord('X', 0, 0, eightFields, {}, 4))
             .end()
             .bytes(),
         "innerSize 20 differs from the chunk size 16"},
        {"unknown command",
         MendrelWriter()
             .fileHeader()
             .command(mendrel::commandRecord('Q', 0, 0, eightFields, {}))
             .end()
             .bytes(),
         "unknown command letter 81"},
        {"short command",
         MendrelWriter()
             .fileHeader()
             .command(mendrel::commandRecord('A', 0, 0, eightFields, {}))
             .end()
             .bytes(),
         "command shorter than its 28-byte header"},
        {"tiny command", MendrelWriter().fileHeader().chunk("TVPK", "abc").end().bytes(),
         "shorter than its 8 common bytes"},
        {"directory size", MendrelWriter().fileHeader().chunk("ADIR", directoryBody(5, "abc")).end().bytes(),
         "name length does not fit the chunk size 15"},
        {"directory tiny", MendrelWriter().fileHeader().chunk("DELD", "ab").end().bytes(),
         "name length does not fit"},
    };
    tavotest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = check(dir, c.bytes);
        EXPECT_FALSE(o.passed);
        // Each message names the file first, then the damage.
        EXPECT_TRUE(o.error.starts_with(dir / "p.mdp: ")) << o.error;
        EXPECT_NE(o.error.find(c.problem), std::string::npos) << o.error;
    }
    std::string error;
    // A missing path and a directory both fail before any chunk is read, with the same path
    // prefix.
    EXPECT_FALSE(checkPatchFile(dir / "missing.mdp", error));
    EXPECT_EQ(error, dir / "missing.mdp: cannot be opened as a patch file");
    EXPECT_FALSE(checkPatchFile(dir.path(), error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
}

}  // namespace
