/*
 * Finds an ELF image's GNU build id in memory, reading only through MemorySource. readBuildId
 * checks the header, takes the load bias from the first PT_LOAD segment, then has buildIdInNotes
 * walk each PT_NOTE segment until a note named "GNU" of type NT_GNU_BUILD_ID turns up. Counts and
 * sizes from the image are bounded and address sums are checked for overflow, so damaged headers
 * end in 0, not a long loop.
 */
#include "crash/ElfBuildId.h"

#include <cstring>

#include <elf.h>

namespace zanth {

namespace {

// Bounds that no sound image exceeds; they keep a damaged one from
// driving long loops.
constexpr std::size_t kMaxProgramHeaders = 256;
// Note segments larger than this are skipped, not scanned.
constexpr std::uint64_t kMaxNoteSegmentBytes = 64 * 1024;
constexpr char kGnuNoteName[] = "GNU";  // with its terminator: 4 bytes
constexpr std::uint32_t kGnuNoteNameBytes = sizeof kGnuNoteName;

bool addOverflows(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) {
    // True when a + b wraps past 2^64; sum then holds the wrapped value.
    return __builtin_add_overflow(a, b, &sum);
}

// alignment must be a power of two (4 or 8 here): alignUp(13, 4) is 16.
std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

bool readHeader(MemorySource& memory, std::uint64_t base, Elf64_Ehdr& header) {
    if (!memory.read(base, &header, sizeof header)) return false;
    // Only 64-bit little-endian images pass; any other makes readBuildId return 0.
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
           header.e_ident[EI_DATA] == ELFDATA2LSB;
}

// Looks for the build id among the notes of one PT_NOTE segment.
std::size_t buildIdInNotes(MemorySource& memory, std::uint64_t address, std::uint64_t size,
                           std::uint64_t alignment, std::uint8_t* out, std::size_t capacity) {
    std::uint64_t offset = 0;
    // Checking offset <= size first keeps size - offset from wrapping.
    while (offset <= size && size - offset >= sizeof(Elf64_Nhdr)) {
        Elf64_Nhdr note{};
        if (!memory.read(address + offset, &note, sizeof note)) return 0;
        // The descriptor and the next note start aligned within the segment.
        const std::uint64_t nameAt = offset + sizeof note;
        // A note at offset 0 with namesz 4 has its name at 12 and its descriptor at alignUp(16, 4)
        // = 16; with descsz 20 the next note starts at 36.
        const std::uint64_t descAt = alignUp(nameAt + note.n_namesz, alignment);
        // A descriptor running past the segment marks the notes as damaged, so this segment yields
        // nothing.
        if (descAt + note.n_descsz > size) return 0;
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == kGnuNoteNameBytes) {
            char name[kGnuNoteNameBytes];
            if (!memory.read(address + nameAt, name, sizeof name)) return 0;
            if (std::memcmp(name, kGnuNoteName, sizeof name) == 0) {
                // A zero-length id or one longer than capacity gives 0 for this segment;
                // readBuildId then tries later note segments.
                if (note.n_descsz == 0 || note.n_descsz > capacity) return 0;
                return memory.read(address + descAt, out, note.n_descsz) ? note.n_descsz : 0;
            }
        }
        offset = alignUp(descAt + note.n_descsz, alignment);
    }
    return 0;
}

}  // namespace

bool isElfImage(MemorySource& memory, std::uint64_t base) {
    Elf64_Ehdr header{};
    return readHeader(memory, base, header);
}

std::size_t readBuildId(MemorySource& memory, std::uint64_t base, std::uint8_t* out, std::size_t capacity) {
    Elf64_Ehdr header{};
    if (!readHeader(memory, base, header)) return 0;
    // A mismatched entry size means the table cannot be read as Elf64_Phdr; the count cap bounds
    // both loops below.
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > kMaxProgramHeaders) return 0;
    std::uint64_t tableAt = 0;
    if (addOverflows(base, header.e_phoff, tableAt)) return 0;

    const auto segmentAt = [&](std::size_t i, Elf64_Phdr& segment) {
        return memory.read(tableAt + i * sizeof segment, &segment, sizeof segment);
    };

    // Where the image's virtual address 0 lies: the first loadable segment
    // is the one mapped at base (it starts within the file's first page).
    std::uint64_t bias = 0;
    bool haveBias = false;
    for (std::size_t i = 0; i < header.e_phnum && !haveBias; ++i) {
        Elf64_Phdr segment{};
        if (!segmentAt(i, segment)) return 0;
        if (segment.p_type != PT_LOAD) continue;
        // A p_vaddr below p_offset would make the subtraction below wrap.
        if (segment.p_vaddr < segment.p_offset) return 0;
        // With base 0x400000 and a first PT_LOAD at p_vaddr 0x1000, p_offset 0, bias is 0x3FF000,
        // so a note at p_vaddr 0x1238 lies at 0x400238.
        bias = base - (segment.p_vaddr - segment.p_offset);
        haveBias = true;
    }
    if (!haveBias) return 0;

    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!segmentAt(i, segment)) return 0;
        if (segment.p_type != PT_NOTE || segment.p_filesz > kMaxNoteSegmentBytes) continue;
        std::uint64_t notesAt = 0;
        // An address that wraps skips only this segment.
        if (addOverflows(bias, segment.p_vaddr, notesAt)) continue;
        // A p_align of 8 means 8-byte aligned notes; any other value is read as 4.
        const std::uint64_t alignment = segment.p_align == 8 ? 8 : 4;
        const std::size_t length =
            buildIdInNotes(memory, notesAt, segment.p_filesz, alignment, out, capacity);
        if (length > 0) return length;
    }
    return 0;
}

}  // namespace zanth
