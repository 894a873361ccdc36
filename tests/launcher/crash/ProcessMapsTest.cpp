// Reading the memory mappings: lines, whole files in any chunking, the
// modules they make up and the stack range of a crashed thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crash/ModuleTable.h"
#include "crash/ProcessMaps.h"
#include "crash/StackLocator.h"
#include "support/TempDir.h"

using namespace zanth;

namespace {

// One parsed mapping with the permissions as a three-letter string and the path owned. Whole
// records can then be compared with the defaulted ==.
struct Collected {
    std::uint64_t start, end, offset, inode;
    std::string perms;
    std::string path;
    bool operator==(const Collected&) const = default;
};

class Collector final : public MappingVisitor {
public:
    void visit(const Mapping& m) override {
        // Only read, write and execute are kept. The sharing letter is not, so "r-xs" is collected
        // as "r-x".
        std::string perms = {m.readable ? 'r' : '-', m.writable ? 'w' : '-', m.executable ? 'x' : '-'};
        // The path is copied as exactly pathLength characters into an owned string, so the record
        // no longer depends on the Mapping's storage after visit returns.
        seen.push_back({m.start, m.end, m.offset, m.inode, perms, std::string(m.path, m.pathLength)});
    }
    std::vector<Collected> seen;
};

// A refused line is reported as a test failure together with the line, but the Mapping is still
// returned so the caller can go on.
Mapping mappingOf(const std::string& line) {
    Mapping m;
    EXPECT_TRUE(parseMapsLine(line.data(), line.size(), m)) << line;
    return m;
}

}  // namespace

TEST(MapsLine, FieldsAndPath) {
    struct Case {
        std::string line;
        Collected expected;
    };
    // The cases cover a path with spaces and a " (deleted)" suffix kept verbatim, a three-digit
    // device major, padding before "[stack]" removed, no path at all, and a lone trailing space,
    // which gives an empty path. The offset is hex: 0000abcd becomes 0xabcd.
    const Case cases[] = {
        {"55d4c7a00000-55d4c7a02000 r--p 00000000 fe:01 1234567    /usr/bin/zanth",
         {0x55d4c7a00000, 0x55d4c7a02000, 0, 1234567, "r--", "/usr/bin/zanth"}},
        {"7f3a1c021000-7f3a1c0a0000 r-xs 00021000 103:02 42 /opt/My Games/lib a.so (deleted)",
         {0x7f3a1c021000, 0x7f3a1c0a0000, 0x21000, 42, "r-x", "/opt/My Games/lib a.so (deleted)"}},
        {"7ffd1c3e0000-7ffd1c401000 rw-p 00000000 00:00 0                          [stack]",
         {0x7ffd1c3e0000, 0x7ffd1c401000, 0, 0, "rw-", "[stack]"}},
        {"ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0",
         {0xffffffffff600000, 0xffffffffff601000, 0, 0, "--x", ""}},
        {"7f00000000-7f00001000 ---p 0000abcd 00:00 0 ", {0x7f00000000, 0x7f00001000, 0xabcd, 0, "---", ""}},
    };
    for (const Case& c : cases) {
        Collector collector;
        collector.visit(mappingOf(c.line));
        ASSERT_EQ(collector.seen.size(), 1u);
        EXPECT_EQ(collector.seen[0], c.expected) << c.line;
    }
}

TEST(MapsLine, MalformedLinesAreRefused) {
    // Each line breaks one rule: empty, not a mapping, end below start, an unknown permission
    // letter, an unknown sharing letter, 17 hex digits (past 64 bits), no inode, a device without
    // a colon, a non-decimal inode, an inode past 64 bits, and addresses without a dash.
    const char* const lines[] = {
        "",
        "garbage",
        "2000-1000 r--p 00000000 00:00 0 /end-before-start",
        "1000-2000 rwzp 00000000 00:00 0 /bad-permission",
        "1000-2000 r--q 00000000 00:00 0 /bad-sharing",
        "10000000000000000-20000000000000000 r--p 00000000 00:00 0 /seventeen-digits",
        "1000-2000 r--p 00000000 00:00",
        "1000-2000 r--p 00000000 fe01 7 /no-colon",
        "1000-2000 r--p 00000000 fe:01 12x /inode-not-decimal",
        "1000-2000 r--p 00000000 fe:01 99999999999999999999 /inode-too-large",
        "1000 2000 r--p 00000000 fe:01 7 /no-dash",
    };
    for (const char* line : lines) {
        Mapping m;
        EXPECT_FALSE(parseMapsLine(line, std::strlen(line), m)) << line;
    }
}

TEST(MapsReader, SameMappingsInAnyChunkingSkippingBadLines) {
    // The third line is longer than kLineBytes because of this path. The expected list shows the
    // reader drops that line whole, without splitting it or resyncing inside it.
    const std::string longPath = "/" + std::string(MapsReader::kLineBytes, 'a');
    const std::string text =
        "1000-2000 r--p 00000000 fe:01 7 /usr/bin/zanth\n"
        "2000-3000 r-xp 00001000 fe:01 7 /usr/bin/zanth\n"
        "3000-4000 r--p 00000000 fe:01 8 " +
        longPath +
        "\n"
        "not a mapping\n"
        "5000-6000 rw-p 00000000 00:00 0 \n"
        "7000-8000 rw-p 00000000 00:00 0 [stack]";  // the last line has no newline
    tavotest::TempDir dir;
    tavotest::writeFile(dir / "maps", text);
    // The 0x3000 line (too long) and "not a mapping" are left out. The final line still counts
    // although no newline ends it.
    const std::vector<Collected> expected = {
        {0x1000, 0x2000, 0, 7, "r--", "/usr/bin/zanth"},
        {0x2000, 0x3000, 0x1000, 7, "r-x", "/usr/bin/zanth"},
        {0x5000, 0x6000, 0, 0, "rw-", ""},
        {0x7000, 0x8000, 0, 0, "rw-", "[stack]"},
    };
    // One reader is reused for every chunk size. Each read must give the same list, so nothing
    // from an earlier read may carry over.
    auto reader = std::make_unique<MapsReader>();
    // Chunks of 1 and 7 bytes split lines, and the long path, at many different boundaries;
    // kChunkBytes is the reader's normal size.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, MapsReader::kChunkBytes}) {
        const int fd = open((dir / "maps").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        Collector collector;
        EXPECT_TRUE(reader->read(fd, collector, chunk));
        close(fd);
        EXPECT_EQ(collector.seen, expected) << "chunks of " << chunk;
    }
    Collector none;
    // An invalid descriptor makes read() return false.
    EXPECT_FALSE(reader->read(-1, none));
}

TEST(ModuleTable, OneModulePerFileStartWithItsFollowingMappings) {
    // A module starts at an offset-0 mapping with a file path and runs over the directly following
    // mappings with the same inode and path. Anonymous memory, [heap] and [vdso] start none. The
    // shared cache file counts as a module. The later launcher mapping at offset 0x2000 and
    // libother's inode-13 mapping at offset 0x1000 start nothing and extend nothing.
    const char* const lines[] = {
        "100000-101000 r--p 00000000 fe:01 7 /opt/zanth/ZANTH_Launcher",
        "101000-105000 r-xp 00001000 fe:01 7 /opt/zanth/ZANTH_Launcher",
        "105000-106000 r--p 00005000 fe:01 7 /opt/zanth/ZANTH_Launcher",
        "106000-107000 rw-p 00006000 fe:01 7 /opt/zanth/ZANTH_Launcher",
        "107000-108000 rw-p 00000000 00:00 0 ",  // its zero-filled data: not the module's
        "200000-280000 rw-p 00000000 00:00 0 [heap]",
        "300000-301000 r--p 00000000 fe:01 9 /usr/lib/libz.so.1",
        "301000-310000 ---p 00001000 fe:01 9 /usr/lib/libz.so.1",  // an alignment hole
        "310000-312000 r-xp 00010000 fe:01 9 /usr/lib/libz.so.1",
        "400000-401000 r--s 00000000 fe:01 11 /var/cache/fontconfig/cache-8",
        "500000-501000 r--p 00002000 fe:01 7 /opt/zanth/ZANTH_Launcher",  // later, apart: no new module
        "600000-601000 r--p 00000000 fe:01 12 /usr/lib/libother.so",
        "601000-602000 r--p 00001000 fe:01 13 /usr/lib/libother.so",  // same name, another file
        "700000-701000 r-xp 00000000 00:00 0 [vdso]",
    };
    auto table = std::make_unique<ModuleTable>();
    // The table is cleared before its first visit.
    table->clear();
    for (const char* line : lines) table->visit(mappingOf(line));
    struct Expected {
        std::uint64_t base, end;
        const char* path;
    };
    const Expected expected[] = {
        {0x100000, 0x107000, "/opt/zanth/ZANTH_Launcher"},
        {0x300000, 0x312000, "/usr/lib/libz.so.1"},
        {0x400000, 0x401000, "/var/cache/fontconfig/cache-8"},
        {0x600000, 0x601000, "/usr/lib/libother.so"},
    };
    ASSERT_EQ(table->size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ((*table)[i].base, expected[i].base) << i;
        EXPECT_EQ((*table)[i].end, expected[i].end) << i;
        EXPECT_STREQ(table->pathOf((*table)[i]), expected[i].path) << i;
    }
    // retainIf keeps the order of the remaining entries: removing 0x400000 moves libother from
    // index 3 to index 2.
    table->retainIf([](const ModuleEntry& e) { return e.base != 0x400000; });
    ASSERT_EQ(table->size(), 3u);
    EXPECT_EQ((*table)[2].base, 0x600000u);
}

TEST(ModuleTable, FullTableDropsAndCountsTheRest) {
    auto table = std::make_unique<ModuleTable>();
    table->clear();
    const std::size_t extra = 5;
    for (std::size_t i = 0; i < ModuleTable::kMaxModules + extra; ++i) {
        Mapping m;
        // Starts at odd multiples of 0x1000 (0x1000, 0x3000, 0x5000, ...), leaving a free page
        // between mappings. Each file also gets its own inode, so every mapping is a separate
        // module.
        m.start = 0x1000 * (2 * i + 1);
        m.end = m.start + 0x1000;
        m.inode = i + 1;
        const std::string path = "/lib/l" + std::to_string(i);
        m.path = path.c_str();
        m.pathLength = path.size();
        table->visit(m);
    }
    // The first kMaxModules files are kept in order and the remaining `extra` are only counted.
    EXPECT_EQ(table->size(), ModuleTable::kMaxModules);
    EXPECT_EQ(table->dropped(), extra);
    EXPECT_STREQ(table->pathOf((*table)[ModuleTable::kMaxModules - 1]),
                 ("/lib/l" + std::to_string(ModuleTable::kMaxModules - 1)).c_str());
}

// The range starts kRedZoneBytes below the stack pointer, but never below the start of the mapping
// that holds it, and ends at that mapping's end, capped at `limit` bytes. A pointer on the guard
// page or in the gap below moves up to the next mapping (0x11000). A pointer above every mapping
// gives an empty range.
TEST(StackLocator, FromBelowThePointerThroughItsMappingBounded) {
    const char* const lines[] = {
        "1000-2000 r--p 00000000 00:00 0 ",
        "10000-11000 ---p 00000000 00:00 0 ",  // a thread stack's guard page
        "11000-20000 rw-p 00000000 00:00 0 ",
        "30000-31000 rw-p 00000000 00:00 0 ",
    };
    struct Case {
        const char* what;
        std::uint64_t stackPointer;
        std::uint64_t limit;
        std::uint64_t start, end;  // equal: nothing
    };
    const Case cases[] = {
        {"inside, with the red zone", 0x15000, kStackCaptureLimit, 0x15000 - kRedZoneBytes, 0x20000},
        {"red zone cut at the mapping's start", 0x11010, kStackCaptureLimit, 0x11000, 0x20000},
        {"on the guard page (overflow)", 0x10800, kStackCaptureLimit, 0x11000, 0x20000},
        {"in the gap below (overflow)", 0x8000, kStackCaptureLimit, 0x11000, 0x20000},
        {"bounded", 0x12000, 0x1000, 0x12000 - kRedZoneBytes, 0x12000 - kRedZoneBytes + 0x1000},
        {"above everything", 0x40000, kStackCaptureLimit, 0, 0},
    };
    for (const Case& c : cases) {
        // The locator is given the stack pointer and limit first and then fed every mapping;
        // range() is read only after all lines have been visited.
        StackLocator locator(c.stackPointer, c.limit);
        for (const char* line : lines) locator.visit(mappingOf(line));
        EXPECT_EQ(locator.range().start, c.start) << c.what;
        EXPECT_EQ(locator.range().end, c.end) << c.what;
    }
}
