// What goes into the dump's records: field offsets as debuggers read them,
// the registers from a signal context, texts as UTF-16 and build ids from
// mapped ELF images.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crash/CpuContext.h"
#include "crash/ElfBuildId.h"
#include "crash/MemorySource.h"
#include "crash/MinidumpLayout.h"
#include "crash/ModuleTable.h"
#include "crash/Utf16Text.h"
#include "launcher/crash/ElfNoteText.h"

using namespace zanth;
namespace md = zanth::minidump;

namespace {

// Memory that exists only at [base, base + bytes.size()).
class BufferMemory final : public MemorySource {
public:
    BufferMemory(std::uint64_t base, std::vector<std::uint8_t> bytes)
        : base_(base), bytes_(std::move(bytes)) {}
    // Succeeds only when the whole range lies in the buffer, and the checks run in an order that
    // never lets an unsigned subtraction wrap. With base 0x1000 and 16 bytes, a read of 8 at
    // 0x100c fails because 8 exceeds the 4 bytes left, and an address below the base fails before
    // any subtraction.
    bool read(std::uint64_t address, void* out, std::size_t length) override {
        if (address < base_ || address - base_ > bytes_.size() || length > bytes_.size() - (address - base_))
            return false;
        std::memcpy(out, bytes_.data() + (address - base_), length);
        return true;
    }

private:
    std::uint64_t base_;
    std::vector<std::uint8_t> bytes_;
};

// A small 64-bit ELF image: a header, a loadable segment from offset 0 and
// one note segment holding the given notes.
struct FakeNote {
    std::uint32_t type;
    std::string name;  // with its terminator added
    std::vector<std::uint8_t> desc;
};

// Notes are laid down first, after room for the headers; once the image size is known, the ELF
// header and both program headers are copied into that zeroed prefix. Padding is counted from the
// note segment's start, so each name and descriptor ends on a noteAlign boundary.
std::vector<std::uint8_t> fakeImage(const std::vector<FakeNote>& notes, std::uint64_t noteAlign) {
    // 64 bytes of ELF header plus two 56-byte program headers: the notes start at offset 176.
    constexpr std::size_t kNotesAt = sizeof(Elf64_Ehdr) + 2 * sizeof(Elf64_Phdr);
    std::vector<std::uint8_t> image(kNotesAt, 0);
    const auto pad = [&](std::vector<std::uint8_t>& bytes) {
        while ((bytes.size() - kNotesAt) % noteAlign != 0) bytes.push_back(0);
    };
    for (const FakeNote& note : notes) {
        // The stored name size counts the terminator pushed below, so "GNU" gives 4.
        Elf64_Nhdr header{static_cast<Elf64_Word>(note.name.size() + 1),
                          static_cast<Elf64_Word>(note.desc.size()), note.type};
        const auto* h = reinterpret_cast<const std::uint8_t*>(&header);
        image.insert(image.end(), h, h + sizeof header);
        image.insert(image.end(), note.name.begin(), note.name.end());
        image.push_back(0);
        pad(image);
        image.insert(image.end(), note.desc.begin(), note.desc.end());
        pad(image);
    }
    Elf64_Ehdr ehdr{};
    std::memcpy(ehdr.e_ident, ELFMAG, SELFMAG);
    ehdr.e_ident[EI_CLASS] = ELFCLASS64;
    ehdr.e_ident[EI_DATA] = ELFDATA2LSB;
    ehdr.e_type = ET_DYN;
    ehdr.e_phoff = sizeof(Elf64_Ehdr);
    ehdr.e_phentsize = sizeof(Elf64_Phdr);
    ehdr.e_phnum = 2;
    Elf64_Phdr load{};
    load.p_type = PT_LOAD;
    // The loadable segment spans the whole image from offset 0, so address kFakeBase + x holds
    // image byte x, and the note segment's address equals its offset.
    load.p_filesz = load.p_memsz = image.size();
    Elf64_Phdr note{};
    note.p_type = PT_NOTE;
    note.p_offset = note.p_vaddr = kNotesAt;
    note.p_filesz = image.size() - kNotesAt;
    note.p_align = noteAlign;
    std::memcpy(image.data(), &ehdr, sizeof ehdr);
    std::memcpy(image.data() + sizeof ehdr, &load, sizeof load);
    std::memcpy(image.data() + sizeof ehdr + sizeof load, &note, sizeof note);
    return image;
}

constexpr std::uint64_t kFakeBase = 0x7f0000000000;
const std::vector<std::uint8_t> kId = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab,
                                       0xcd, 0xef, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};

// The capacity defaults to the reader's maximum, and out keeps one spare zero byte past it.
std::string buildIdOf(std::vector<std::uint8_t> image, std::size_t capacity = kMaxBuildIdBytes) {
    BufferMemory memory(kFakeBase, std::move(image));
    std::uint8_t out[kMaxBuildIdBytes + 1] = {};
    const std::size_t length = readBuildId(memory, kFakeBase, out, capacity);
    // The byte at capacity starts at zero, so a nonzero value there shows the reader wrote beyond
    // the room it was given.
    EXPECT_EQ(out[capacity], 0) << "written past the capacity";
    return hexOf(out, length);
}

}  // namespace

// A change of field order, type or padding in the minidump structs moves one of these offsets and
// fails here.
TEST(MinidumpLayout, FieldOffsetsDebuggersRead) {
    struct Case {
        const char* field;
        std::size_t offset;
        std::size_t expected;
    };
    const Case cases[] = {
        {"Header.streamDirectoryRva", offsetof(md::Header, streamDirectoryRva), 12},
        {"Header.flags", offsetof(md::Header, flags), 24},
        {"SystemInfo.platformId", offsetof(md::SystemInfo, platformId), 20},
        {"SystemInfo.csdVersionRva", offsetof(md::SystemInfo, csdVersionRva), 24},
        {"SystemInfo.vendorId", offsetof(md::SystemInfo, vendorId), 32},
        {"Thread.teb", offsetof(md::Thread, teb), 16},
        {"Thread.stack", offsetof(md::Thread, stack), 24},
        {"Thread.threadContext", offsetof(md::Thread, threadContext), 40},
        {"Module.moduleNameRva", offsetof(md::Module, moduleNameRva), 20},
        {"Module.cvRecord", offsetof(md::Module, cvRecord), 76},
        {"Module.miscRecord", offsetof(md::Module, miscRecord), 84},
        {"ExceptionStream.exceptionRecord", offsetof(md::ExceptionStream, exceptionRecord), 8},
        {"ExceptionStream.threadContext", offsetof(md::ExceptionStream, threadContext), 160},
        {"ExceptionRecord.exceptionAddress", offsetof(md::ExceptionRecord, exceptionAddress), 16},
        {"ExceptionRecord.exceptionInformation", offsetof(md::ExceptionRecord, exceptionInformation), 32},
        {"MiscInfo.processId", offsetof(md::MiscInfo, processId), 8},
        {"Context.contextFlags", offsetof(md::ContextAmd64, contextFlags), 0x30},
        {"Context.segCs", offsetof(md::ContextAmd64, segCs), 0x38},
        {"Context.segSs", offsetof(md::ContextAmd64, segSs), 0x42},
        {"Context.eflags", offsetof(md::ContextAmd64, eflags), 0x44},
        {"Context.rax", offsetof(md::ContextAmd64, rax), 0x78},
        {"Context.rsp", offsetof(md::ContextAmd64, rsp), 0x98},
        {"Context.r15", offsetof(md::ContextAmd64, r15), 0xF0},
        {"Context.rip", offsetof(md::ContextAmd64, rip), 0xF8},
        {"Context.fltSave", offsetof(md::ContextAmd64, fltSave), 0x100},
        {"Context.vectorRegister", offsetof(md::ContextAmd64, vectorRegister), 0x300},
        {"Context.debugControl", offsetof(md::ContextAmd64, debugControl), 0x4A8},
    };
    for (const Case& c : cases) EXPECT_EQ(c.offset, c.expected) << c.field;
}

#if defined(__x86_64__)
TEST(CpuContext, EachRegisterInItsField) {
    ucontext_t uc{};
    // Each general register gets its own pattern, with i + 1 repeated in every byte
    // (0x0101010101010101 for index 0, 0x1111111111111111 for index 16), so a register copied into
    // the wrong field shows up.
    for (int i = 0; i < NGREG; ++i)
        uc.uc_mcontext.gregs[i] = static_cast<greg_t>(0x0101010101010101ull * (i + 1));
    // cs, gs, fs and ss packed into one word, ss marked present in uc_flags
    uc.uc_mcontext.gregs[REG_CSGSFS] = static_cast<greg_t>(0x002b005500440033ull);
    uc.uc_flags = 0x2;
    struct Field {
        const char* name;
        std::uint64_t md::ContextAmd64::*field;
        int greg;
    };
    const Field fields[] = {
        {"rax", &md::ContextAmd64::rax, REG_RAX}, {"rcx", &md::ContextAmd64::rcx, REG_RCX},
        {"rdx", &md::ContextAmd64::rdx, REG_RDX}, {"rbx", &md::ContextAmd64::rbx, REG_RBX},
        {"rsp", &md::ContextAmd64::rsp, REG_RSP}, {"rbp", &md::ContextAmd64::rbp, REG_RBP},
        {"rsi", &md::ContextAmd64::rsi, REG_RSI}, {"rdi", &md::ContextAmd64::rdi, REG_RDI},
        {"r8", &md::ContextAmd64::r8, REG_R8},    {"r9", &md::ContextAmd64::r9, REG_R9},
        {"r10", &md::ContextAmd64::r10, REG_R10}, {"r11", &md::ContextAmd64::r11, REG_R11},
        {"r12", &md::ContextAmd64::r12, REG_R12}, {"r13", &md::ContextAmd64::r13, REG_R13},
        {"r14", &md::ContextAmd64::r14, REG_R14}, {"r15", &md::ContextAmd64::r15, REG_R15},
        {"rip", &md::ContextAmd64::rip, REG_RIP},
    };
    // The context record runs past offset 0x4A8, so it is kept on the heap.
    auto context = std::make_unique<md::ContextAmd64>();

    // uc was zero-initialised, so fpregs is null here, and the flags must name the control,
    // integer and segment registers but not floating point.
    contextFromUcontext(uc, *context);
    for (const Field& f : fields)
        EXPECT_EQ((*context).*f.field, static_cast<std::uint64_t>(uc.uc_mcontext.gregs[f.greg])) << f.name;
    EXPECT_EQ(context->eflags, static_cast<std::uint32_t>(uc.uc_mcontext.gregs[REG_EFL]));
    EXPECT_EQ(context->segCs, 0x33);
    EXPECT_EQ(context->segGs, 0x44);
    EXPECT_EQ(context->segFs, 0x55);
    EXPECT_EQ(context->segSs, 0x2b);
    EXPECT_EQ(context->contextFlags, md::kContextControl | md::kContextInteger | md::kContextSegments);

    // With the floating-point state: its FXSAVE image and MXCSR come along.
    _libc_fpstate fp{};
    fp.mxcsr = 0x1f80;
    // A nonzero XMM word makes the memcmp below compare real content rather than zeros.
    fp._xmm[3].element[1] = 0xabcdef01;
    uc.uc_mcontext.fpregs = &fp;
    // The same record is filled again; now fpregs points at fp, so the first kFxsaveBytes of fp
    // land in fltSave and the floating-point flag is added.
    contextFromUcontext(uc, *context);
    EXPECT_EQ(context->mxCsr, 0x1f80u);
    EXPECT_EQ(std::memcmp(context->fltSave, &fp, md::kFxsaveBytes), 0);
    EXPECT_EQ(context->contextFlags & md::kContextFloatingPoint, md::kContextFloatingPoint);
}
#endif

// Valid UTF-8 converts exactly, including four-byte sequences that become surrogate pairs. In each
// rejected case here, every byte of the bad sequence becomes its own U+FFFD; for example, the
// three bytes of an encoded surrogate give three.
TEST(Utf16Text, ConvertsAndReplacesMalformedBytes) {
    struct Case {
        const char* what;
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"ascii", "/usr/lib/libz.so.1", u"/usr/lib/libz.so.1"},
        {"Korean", "/home/\xEC\x9C\xA0\xEC\xA0\x80/\xEA\xB2\x8C\xEC\x9E\x84", u"/home/유저/게임"},
        {"outside the basic plane", "a\xF0\x9F\x8E\xAE", u"a\U0001F3AE"},
        {"two-byte", "\xC3\xA9t\xC3\xA9", u"été"},
        {"lone continuation byte",
         "a\x80"
         "b",
         u"a\uFFFDb"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"surrogate encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut at the end", "ab\xE2\x82", u"ab\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        char16_t out[64];
        // The capacity is counted in UTF-16 units: 64 here, more than any case needs.
        const std::size_t n = utf8ToUtf16(c.in.data(), c.in.size(), out, std::size(out));
        EXPECT_EQ(std::u16string(out, n), c.out) << c.what;
    }
}

// The emoji needs two units, so with room for three only a and b are written and out[2] keeps its
// '#': a pair is never split.
TEST(Utf16Text, StopsBeforeACharacterThatDoesNotFit) {
    const std::string in = "ab\xF0\x9F\x8E\xAE";  // a, b and a surrogate pair
    char16_t out[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(utf8ToUtf16(in.data(), in.size(), out, 3), 2u);
    EXPECT_EQ(out[2], u'#');
    EXPECT_EQ(utf8ToUtf16(in.data(), in.size(), out, 4), 4u);
}

// Reads this process's mappings into the module table and compares the build id read from memory
// at each ELF mapping's base with readelf's id for the mapped file. Mappings that are not ELF
// images, or for which readelf finds nothing, are skipped.
TEST(ElfBuildId, MatchesReadelfForThisProgramAndItsLibraries) {
    auto maps = std::make_unique<MapsReader>();
    auto modules = std::make_unique<ModuleTable>();
    modules->clear();
    const int fd = open(kSelfMapsPath, O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(maps->read(fd, *modules));
    close(fd);
    SelfMemory memory;
    ASSERT_TRUE(memory.isOpen());

    std::vector<std::string> checked;
    for (std::size_t i = 0; i < modules->size(); ++i) {
        const ModuleEntry& module = (*modules)[i];
        const std::string path = modules->pathOf(module);
        if (!isElfImage(memory, module.base)) continue;
        const std::string expected = readelfBuildId(path);
        if (expected.empty()) continue;  // not readable for readelf, or built without an id
        std::uint8_t id[kMaxBuildIdBytes];
        EXPECT_EQ(hexOf(id, readBuildId(memory, module.base, id, sizeof id)), expected) << path;
        checked.push_back(path);
    }
    char self[4096] = {};
    // readlink does not terminate its output; the zeroed buffer and the size minus one leave a
    // terminator in place.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The program itself and at least one more module must have been checked, so a pass that
    // skipped everything cannot succeed.
    EXPECT_NE(std::find(checked.begin(), checked.end(), std::string(self)), checked.end())
        << "program not checked";
    EXPECT_GE(checked.size(), 2u) << "no shared library checked";
}

// The reader must step over a property note and a note with the build-id type under another name
// before it reaches GNU's id, at both 4- and 8-byte padding; a segment with no id gives "".
TEST(ElfBuildId, FoundAfterOtherNotesInFourAndEightByteAlignedSegments) {
    const FakeNote property{NT_GNU_PROPERTY_TYPE_0, "GNU", {1, 2, 3, 4, 5}};
    const FakeNote vendor{NT_GNU_BUILD_ID, "Xen", {9, 9, 9, 9}};  // the type, but not GNU's
    const FakeNote buildId{NT_GNU_BUILD_ID, "GNU", kId};
    for (std::uint64_t align : {4u, 8u}) {
        EXPECT_EQ(buildIdOf(fakeImage({property, vendor, buildId}, align)), hexOf(kId.data(), kId.size()))
            << "aligned to " << align;
    }
    EXPECT_EQ(buildIdOf(fakeImage({property}, 4)), "");

    // A segment that ends inside the first note's padding: the id after it
    // lies outside the segment.
    std::vector<std::uint8_t> cut = fakeImage({property, buildId}, 8);
    auto* noteSegment = reinterpret_cast<Elf64_Phdr*>(cut.data() + sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr));
    // The header (12) plus the name (4) take 16 bytes, the descriptor ends at 21, and padding runs
    // to 24 at 8-byte alignment; a size of 22 ends inside that padding, so the id note lies
    // outside the segment.
    noteSegment->p_filesz = sizeof(Elf64_Nhdr) + 4 + property.desc.size() + 1;
    EXPECT_EQ(buildIdOf(cut), "");
}

// Each case copies the good image and breaks one thing, and every one must give an empty id;
// BufferMemory refuses reads outside the image, and buildIdOf checks that nothing is written past
// the capacity.
TEST(ElfBuildId, DamagedImagesGiveNoIdAndNoReadOutside) {
    const std::vector<std::uint8_t> good = fakeImage({{NT_GNU_BUILD_ID, "GNU", kId}}, 4);
    ASSERT_EQ(buildIdOf(good), hexOf(kId.data(), kId.size()));
    constexpr std::size_t kNoteHeaderAt = sizeof(Elf64_Ehdr) + 2 * sizeof(Elf64_Phdr);
    // Returns a changed copy, leaving good intact for the other cases.
    const auto with = [&](auto change) {
        std::vector<std::uint8_t> image = good;
        change(image);
        return image;
    };
    const auto ehdr = [](std::vector<std::uint8_t>& image) {
        return reinterpret_cast<Elf64_Ehdr*>(image.data());
    };
    const auto notePhdr = [](std::vector<std::uint8_t>& image) {
        return reinterpret_cast<Elf64_Phdr*>(image.data() + sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr));
    };
    const auto noteHeader = [](std::vector<std::uint8_t>& image) {
        return reinterpret_cast<Elf64_Nhdr*>(image.data() + kNoteHeaderAt);
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
        std::size_t capacity;
    };
    // The cut image loses the id's last 4 bytes: at 4-byte alignment the note takes 12 + 4 + 20 =
    // 36 bytes and ends at 212, while the memory now ends at 208. The last case leaves 19 bytes of
    // room for the 20-byte id.
    const Case cases[] = {
        {"not ELF", with([&](auto& i) { i[0] = 0; }), kMaxBuildIdBytes},
        {"32-bit class", with([&](auto& i) { ehdr(i)->e_ident[EI_CLASS] = ELFCLASS32; }), kMaxBuildIdBytes},
        {"program headers past the image", with([&](auto& i) { ehdr(i)->e_phoff = 0xFFFFFFFFFFFFFF00; }),
         kMaxBuildIdBytes},
        {"too many program headers", with([&](auto& i) { ehdr(i)->e_phnum = 0xFFFF; }), kMaxBuildIdBytes},
        {"odd program header size", with([&](auto& i) { ehdr(i)->e_phentsize = 32; }), kMaxBuildIdBytes},
        {"note segment past the image", with([&](auto& i) { notePhdr(i)->p_vaddr = 0x100000; }),
         kMaxBuildIdBytes},
        {"note segment huge", with([&](auto& i) { notePhdr(i)->p_filesz = 1ull << 40; }), kMaxBuildIdBytes},
        {"note descriptor past the segment", with([&](auto& i) { noteHeader(i)->n_descsz = 0xFFFFFFF0; }),
         kMaxBuildIdBytes},
        {"note name past the segment", with([&](auto& i) { noteHeader(i)->n_namesz = 0xFFFFFFF0; }),
         kMaxBuildIdBytes},
        {"image cut inside the note", std::vector<std::uint8_t>(good.begin(), good.end() - 4),
         kMaxBuildIdBytes},
        {"id longer than the caller's room", good, kId.size() - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(buildIdOf(c.image, c.capacity), "") << c.what;
}
