/*
 * Turns /proc/self/maps text into Mapping values without allocating. MapsReader reads fixed-size
 * chunks and assembles each newline-terminated line in line_. endLine then passes the line to
 * parseMapsLine, whose LineCursor consumes the fields strictly left to right. The path of a parsed
 * Mapping points into line_, so it is valid only during the visit call; the next line overwrites
 * it.
 */
#include "crash/ProcessMaps.h"

#include <cerrno>

#include <unistd.h>

namespace zanth {

namespace {

// Reads the fields of a maps line from left to right.
class LineCursor {
public:
    LineCursor(const char* text, std::size_t length) : p_(text), end_(text + length) {}

    bool hex(std::uint64_t& value) {
        constexpr int kMaxHexDigits = 16;
        value = 0;
        int digits = 0;
        for (; p_ < end_; ++p_, ++digits) {
            const int d = hexDigit(*p_);
            if (d < 0) break;
            // A 17th digit would overflow 64 bits: sixteen f's parse, but seventeen fail.
            if (digits == kMaxHexDigits) return false;
            value = value << 4 | static_cast<unsigned>(d);
        }
        return digits > 0;
    }
    bool decimal(std::uint64_t& value) {
        constexpr std::uint64_t kMax = ~std::uint64_t{0};
        value = 0;
        const char* first = p_;
        for (; p_ < end_ && *p_ >= '0' && *p_ <= '9'; ++p_) {
            const unsigned d = static_cast<unsigned>(*p_ - '0');
            // Rejects a digit that would overflow. With value 1844674407370955161, the digit 5
            // still fits and yields the 64-bit maximum, while the digit 6 fails.
            if (value > (kMax - d) / 10) return false;
            value = value * 10 + d;
        }
        return p_ > first;
    }
    bool literal(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    bool flag(char set, bool& value) {
        if (p_ == end_) return false;
        // '-' means the permission is absent. Any other character makes the line malformed.
        value = *p_ == set;
        if (!value && *p_ != '-') return false;
        ++p_;
        return true;
    }
    bool sharing() {  // 'p' private or 's' shared
        if (p_ == end_ || (*p_ != 'p' && *p_ != 's')) return false;
        ++p_;
        return true;
    }
    void skipSpaces() {
        while (p_ < end_ && *p_ == ' ') ++p_;
    }
    const char* position() const { return p_; }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

private:
    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    const char* p_;
    const char* end_;
};

}  // namespace

bool parseMapsLine(const char* line, std::size_t length, Mapping& out) {
    LineCursor cursor(line, length);
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    const bool fields = cursor.hex(out.start) && cursor.literal('-') && cursor.hex(out.end) &&
                        cursor.literal(' ') && cursor.flag('r', out.readable) &&
                        cursor.flag('w', out.writable) && cursor.flag('x', out.executable) &&
                        cursor.sharing() && cursor.literal(' ') && cursor.hex(out.offset) &&
                        cursor.literal(' ') && cursor.hex(major) && cursor.literal(':') &&
                        cursor.hex(minor) && cursor.literal(' ') && cursor.decimal(out.inode);
    // A range whose end lies below its start is malformed. A zero-length range passes.
    if (!fields || out.end < out.start) return false;
    // The path follows after padding; it may itself contain spaces.
    if (cursor.remaining() > 0 && !cursor.literal(' ')) return false;
    cursor.skipSpaces();
    out.path = cursor.position();
    out.pathLength = cursor.remaining();
    return true;
}

void MapsReader::endLine(MappingVisitor& visitor) {
    Mapping mapping;
    // A truncated line is dropped whole rather than parsed with a cut-off path.
    if (!lineTooLong_ && parseMapsLine(line_, lineLength_, mapping)) visitor.visit(mapping);
    lineLength_ = 0;
    lineTooLong_ = false;
}

bool MapsReader::read(int fd, MappingVisitor& visitor, std::size_t chunkBytes) {
    // A chunk size of 0, or one larger than the buffer, falls back to the full chunk.
    if (chunkBytes == 0 || chunkBytes > kChunkBytes) chunkBytes = kChunkBytes;
    lineLength_ = 0;
    lineTooLong_ = false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk_, chunkBytes);
        // An interrupted read is retried. Any other error abandons the listing, though earlier
        // lines have already reached the visitor.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = chunk_[i];
            if (c == '\n') {
                endLine(visitor);
            } else if (lineLength_ < kLineBytes) {
                line_[lineLength_++] = c;
            } else {
                // Bytes past kLineBytes are discarded, and this flag makes endLine skip the whole
                // line.
                lineTooLong_ = true;
            }
        }
    }
    if (lineLength_ > 0 || lineTooLong_) endLine(visitor);  // a last line without newline
    return true;
}

}  // namespace zanth
