// The writer's output read back record by record (the crash tests read it
// with LLDB, but only outside the sanitizer builds), and the dump file's
// handling of unreadable memory and failed writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crash/DumpFile.h"
#include "crash/MinidumpLayout.h"
#include "crash/MinidumpWriter.h"
#include "crash/SystemDescription.h"
#include "launcher/crash/ElfNoteText.h"
#include "support/TempDir.h"

using namespace zanth;
namespace md = zanth::minidump;

namespace {

// Reads a record by value at a file offset; a record that would run past the end fails the test
// and comes back zeroed instead of being read from outside the string.
template <typename Record>
Record recordAt(const std::string& dump, std::uint64_t offset) {
    Record record{};
    EXPECT_LE(offset + sizeof record, dump.size()) << "record past the end";
    if (offset + sizeof record <= dump.size()) std::memcpy(&record, dump.data() + offset, sizeof record);
    return record;
}

// A dump string is a 32-bit byte count followed by that many bytes of UTF-16. Units of 0x80 or
// more become '?', which is enough to compare ASCII paths and prefixes.
std::string textAt(const std::string& dump, std::uint32_t rva) {
    const auto bytes = recordAt<std::uint32_t>(dump, rva);
    std::string out;
    for (std::uint32_t i = 0; i < bytes / 2; ++i) {
        const auto unit = recordAt<char16_t>(dump, rva + 4 + 2 * i);
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return out;
}

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

#if defined(__x86_64__)
// Writes a dump for a made-up SIGBUS with code 2, fault address 0x1234 and thread 4242, built on
// getcontext's registers, then parses the file and checks each stream against those inputs.
TEST(MinidumpWriter, StreamsReadBackWithExactListSizes) {
    tavotest::TempDir dir;
    auto buffers = std::make_unique<MinidumpBuffers>();
    auto system = std::make_unique<SystemDescription>();
    describeSystem(*system);
    ucontext_t uc{};
    // getcontext supplies real register values; only RSP is replaced below.
    ASSERT_EQ(getcontext(&uc), 0);
    // The "crashed" stack: a mapping of its own with known bytes (this
    // thread's real stack changes while the writer runs), between guard
    // pages so it does not merge with a neighbour.
    const std::size_t stackBytes = 16 * pageSize();
    // The whole range starts as PROT_NONE and only the middle 16 pages become writable, which
    // leaves a guard page on each side.
    auto* region = static_cast<unsigned char*>(
        mmap(nullptr, stackBytes + 2 * pageSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(region, MAP_FAILED);
    unsigned char* stack = region + pageSize();
    ASSERT_EQ(mprotect(stack, stackBytes, PROT_READ | PROT_WRITE), 0);
    for (std::size_t i = 0; i < stackBytes; ++i) stack[i] = static_cast<unsigned char>(i * 7);
    // With 4096-byte pages this is 65536 - 12288 + 40 = 53288: three pages and 40 bytes below the
    // top.
    const std::size_t pointerAt = stackBytes - 3 * pageSize() + 40;
    uc.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(stack + pointerAt));
    CrashSignal crash;
    crash.signal = SIGBUS;
    crash.code = 2;
    crash.faultAddress = 0x1234;
    crash.context = &uc;
    crash.threadId = 4242;
    crash.processId = static_cast<std::uint32_t>(getpid());
    // crash.time becomes the header's timeDateStamp.
    crash.time = 1453971903;

    const std::string path = dir / "test.dmp";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    MinidumpWriter writer(*buffers, *system, pageSize());
    EXPECT_TRUE(writer.write(fd, crash));
    close(fd);
    const std::string dump = tavotest::readFile(path);

    const auto header = recordAt<md::Header>(dump, 0);
    EXPECT_EQ(header.signature, md::kSignature);
    EXPECT_EQ(header.version, md::kVersion);
    EXPECT_EQ(header.timeDateStamp, 1453971903u);
    ASSERT_EQ(header.numberOfStreams, MinidumpWriter::kStreamCount);
    std::vector<std::uint32_t> types;
    md::Location thread{}, modules{}, memory{}, exception{}, systemInfo{};
    for (std::uint32_t i = 0; i < header.numberOfStreams; ++i) {
        const auto entry =
            recordAt<md::Directory>(dump, header.streamDirectoryRva + i * sizeof(md::Directory));
        // Each stream must lie wholly inside the file.
        EXPECT_LE(std::uint64_t{entry.location.rva} + entry.location.dataSize, dump.size())
            << entry.streamType;
        types.push_back(entry.streamType);
        if (entry.streamType == md::kThreadListStream) thread = entry.location;
        if (entry.streamType == md::kModuleListStream) modules = entry.location;
        if (entry.streamType == md::kMemoryListStream) memory = entry.location;
        if (entry.streamType == md::kExceptionStream) exception = entry.location;
        if (entry.streamType == md::kSystemInfoStream) systemInfo = entry.location;
    }
    // The directory must list exactly these six stream types, in this order.
    EXPECT_EQ(types, (std::vector<std::uint32_t>{md::kSystemInfoStream, md::kMiscInfoStream,
                                                 md::kThreadListStream, md::kExceptionStream,
                                                 md::kModuleListStream, md::kMemoryListStream}));

    const auto info = recordAt<md::SystemInfo>(dump, systemInfo.rva);
    EXPECT_EQ(info.processorArchitecture, md::kArchitectureAmd64);
    EXPECT_EQ(info.platformId, md::kPlatformLinux);
    EXPECT_EQ(textAt(dump, info.csdVersionRva).rfind("Linux ", 0), 0u);

    // One thread, its registers and the stack from just below its pointer.
    ASSERT_EQ(thread.dataSize, md::kListCountBytes + sizeof(md::Thread));
    EXPECT_EQ(recordAt<std::uint32_t>(dump, thread.rva), 1u);
    const auto t = recordAt<md::Thread>(dump, thread.rva + md::kListCountBytes);
    EXPECT_EQ(t.threadId, 4242u);
    const auto context = recordAt<md::ContextAmd64>(dump, t.threadContext.rva);
    EXPECT_EQ(t.threadContext.dataSize, sizeof(md::ContextAmd64));
    EXPECT_EQ(context.rsp, static_cast<std::uint64_t>(uc.uc_mcontext.gregs[REG_RSP]));
    EXPECT_EQ(context.rip, static_cast<std::uint64_t>(uc.uc_mcontext.gregs[REG_RIP]));
    // The writer captures from 128 bytes below the stack pointer up to the end of the mapping;
    // with 4096-byte pages that starts at 53160 and is 12376 bytes long.
    const std::size_t capturedFrom = pointerAt - 128;
    EXPECT_EQ(t.stack.startOfMemoryRange, reinterpret_cast<std::uintptr_t>(stack + capturedFrom));
    ASSERT_EQ(t.stack.memory.dataSize, stackBytes - capturedFrom);
    ASSERT_LE(std::uint64_t{t.stack.memory.rva} + t.stack.memory.dataSize, dump.size());
    EXPECT_EQ(std::memcmp(dump.data() + t.stack.memory.rva, stack + capturedFrom, t.stack.memory.dataSize),
              0);

    const auto e = recordAt<md::ExceptionStream>(dump, exception.rva);
    EXPECT_EQ(exception.dataSize, sizeof(md::ExceptionStream));
    EXPECT_EQ(e.threadId, 4242u);
    EXPECT_EQ(e.exceptionRecord.exceptionCode, static_cast<std::uint32_t>(SIGBUS));
    // The signal number goes into exceptionCode and the signal's code into exceptionFlags.
    EXPECT_EQ(e.exceptionRecord.exceptionFlags, 2u);
    EXPECT_EQ(e.exceptionRecord.exceptionAddress, 0x1234u);
    // The exception stream points at the thread's context record instead of holding a copy of its
    // own.
    EXPECT_EQ(e.threadContext.rva, t.threadContext.rva);

    // The memory list names the thread's stack bytes.
    ASSERT_EQ(memory.dataSize, md::kListCountBytes + sizeof(md::MemoryDescriptor));
    const auto range = recordAt<md::MemoryDescriptor>(dump, memory.rva + md::kListCountBytes);
    EXPECT_EQ(range.startOfMemoryRange, t.stack.startOfMemoryRange);
    // The memory list uses the same rva, so it names the stack bytes already written for the
    // thread instead of writing them twice.
    EXPECT_EQ(range.memory.rva, t.stack.memory.rva);

    // Every module is an ELF file; this program is among them with a build id.
    const auto count = recordAt<std::uint32_t>(dump, modules.rva);
    // The list's size is exactly the 4-byte count plus count module records, with nothing after
    // them.
    ASSERT_EQ(modules.dataSize, md::kListCountBytes + count * sizeof(md::Module));
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    bool sawSelf = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto module =
            recordAt<md::Module>(dump, modules.rva + md::kListCountBytes + i * sizeof(md::Module));
        // Modules are matched by name against the resolved /proc/self/exe path.
        if (textAt(dump, module.moduleNameRva) != self) continue;
        sawSelf = true;
        EXPECT_EQ(recordAt<std::uint32_t>(dump, module.cvRecord.rva), md::kCvSignatureElfBuildId);
        ASSERT_GT(module.cvRecord.dataSize, sizeof(std::uint32_t));
        ASSERT_LE(std::uint64_t{module.cvRecord.rva} + module.cvRecord.dataSize, dump.size());
        const auto* id = reinterpret_cast<const std::uint8_t*>(dump.data() + module.cvRecord.rva + 4);
        // The cv record is the 32-bit signature followed by the id bytes, and those bytes must
        // match readelf's id for the program.
        EXPECT_EQ(hexOf(id, module.cvRecord.dataSize - 4), readelfBuildId(self));
        EXPECT_EQ(module.baseOfImage % pageSize(), 0u);
    }
    EXPECT_TRUE(sawSelf);
    munmap(region, stackBytes + 2 * pageSize());
}
#endif

// Writes 8 zero bytes, then two pages running from the middle of the first page to the middle of
// the third, across a middle page that is PROT_NONE. The unreadable page becomes zeros, and the
// bytes after it still land at their own offsets.
TEST(DumpFile, UnreadablePagesBecomeZerosAndOffsetsStayRight) {
    const std::size_t page = pageSize();
    auto* pages = static_cast<unsigned char*>(
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    std::memset(pages, 'a', page);
    std::memset(pages + 2 * page, 'c', page);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);

    tavotest::TempDir dir;
    const std::string path = dir / "memory";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    DumpFile file(fd, page);
    EXPECT_TRUE(file.writeZeros(8));
    // From the middle of the first page to the middle of the third.
    const std::size_t half = page / 2;
    EXPECT_TRUE(file.writeMemory(reinterpret_cast<std::uintptr_t>(pages + half), 2 * page));
    // With 4096-byte pages this is 8 + 8192: the zeros take the unreadable page's place instead of
    // shrinking the output.
    EXPECT_EQ(file.position(), 8 + 2 * page);
    const std::uint32_t marker = 0x01020304;
    // The marker overwrites the first 4 of the 8 zero bytes while the position stays at the end,
    // so later writes would still append.
    EXPECT_TRUE(file.rewriteAtStart(&marker, sizeof marker));
    EXPECT_EQ(file.position(), 8 + 2 * page);
    close(fd);
    munmap(pages, 3 * page);

    // The marker's bytes appear low byte first, as the host stores the integer.
    const std::string expected = std::string("\x04\x03\x02\x01", 4) + std::string(4, '\0') +
                                 std::string(half, 'a') + std::string(page, '\0') + std::string(half, 'c');
    EXPECT_EQ(tavotest::readFile(path), expected);
}

// Once a write fails, the DumpFile stays failed and later calls write nothing, even after the
// descriptor number refers to a writable file.
TEST(DumpFile, AFailedWriteFailsEveryLaterOne) {
    tavotest::TempDir dir;
    tavotest::writeFile(dir / "read-only", "");
    const int fd = open((dir / "read-only").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    DumpFile file(fd, pageSize());
    const char byte = 'x';
    EXPECT_FALSE(file.write(&byte, 1));
    EXPECT_FALSE(file.ok());
    // The same descriptor number, now writable: the file stays failed.
    close(fd);
    const int writable = open((dir / "writable").c_str(), O_WRONLY | O_CREAT, 0600);
    // open returns the lowest free descriptor, so the number just closed is reused, now for a
    // writable file.
    ASSERT_EQ(writable, fd);
    EXPECT_FALSE(file.writeZeros(1));
    EXPECT_FALSE(file.writeMemory(reinterpret_cast<std::uintptr_t>(&byte), 1));
    EXPECT_FALSE(file.rewriteAtStart(&byte, 1));
    close(writable);
    // The writable file stays empty, which shows that none of the later calls wrote.
    EXPECT_EQ(tavotest::readFile(dir / "writable"), "");
}
