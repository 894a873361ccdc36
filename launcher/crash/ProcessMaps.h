// The process's memory mappings as /proc/self/maps lists them, read with
// read() into fixed buffers: signal-safe, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zanth {

inline constexpr char kSelfMapsPath[] = "/proc/self/maps";

struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    std::uint64_t inode = 0;
    bool readable = false;
    bool writable = false;
    bool executable = false;
    // Into the parsed line, not terminated; empty for an anonymous mapping.
    const char* path = nullptr;
    std::size_t pathLength = 0;
};

// One line without its newline, e.g.
// "7f3a1c000000-7f3a1c021000 r-xp 00000000 fe:01 131 /usr/lib/libz.so.1".
// False for a malformed line (out is then unspecified).
bool parseMapsLine(const char* line, std::size_t length, Mapping& out);

class MappingVisitor {
public:
    virtual void visit(const Mapping& mapping) = 0;

protected:
    ~MappingVisitor() = default;
};

class MapsReader {
public:
    static constexpr std::size_t kChunkBytes = 4096;
    // The kernel limits a path to 4096 bytes; the fields before it take
    // less than 128.
    static constexpr std::size_t kLineBytes = 4096 + 128;

    // Hands each well-formed mapping of fd, in order, to the visitor; lines
    // longer than kLineBytes and malformed ones are skipped.
    // chunkBytes (at most kChunkBytes) is the size of each read. False when
    // a read fails.
    bool read(int fd, MappingVisitor& visitor, std::size_t chunkBytes = kChunkBytes);

private:
    void endLine(MappingVisitor& visitor);

    char chunk_[kChunkBytes];
    char line_[kLineBytes];
    std::size_t lineLength_ = 0;
    bool lineTooLong_ = false;
};

}  // namespace zanth
