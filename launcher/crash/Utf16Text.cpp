/*
 * Converts UTF-8 to UTF-16 without allocating. decodeOne reads one character and utf8ToUtf16
 * writes it into the caller's buffer as one unit or as a surrogate pair. Truncated, overlong,
 * surrogate, out-of-range or otherwise malformed sequences become U+FFFD and consume only their
 * lead byte, so the bytes after it are decoded afresh.
 */
#include "crash/Utf16Text.h"

namespace zanth {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateBits = 10;
constexpr char32_t kFirstSupplementary = 0x10000;

struct SequenceForm {
    unsigned char leadMask;   // bits of the lead byte that carry the value
    unsigned char leadValue;  // the lead byte's marker bits
    int continuationBytes;
    char32_t smallest;  // below this the sequence is overlong
};

// The rows are tried in order. A lead byte of 0x80–0xBF or 0xF8–0xFF matches none of them and
// becomes U+FFFD.
constexpr SequenceForm kForms[] = {
    {0x7F, 0x00, 0, 0x0},
    {0x1F, 0xC0, 1, 0x80},
    {0x0F, 0xE0, 2, 0x800},
    {0x07, 0xF0, 3, 0x10000},
};

// Decodes one character at in[*pos] and advances past it (one byte for a
// malformed sequence).
char32_t decodeOne(const unsigned char* in, std::size_t length, std::size_t& pos) {
    const unsigned char lead = in[pos++];
    for (const SequenceForm& form : kForms) {
        // Masks off the value bits and compares the marker: 0xE2 & 0xF0 is 0xE0, which selects the
        // three-byte row.
        if ((lead & ~form.leadMask & 0xFF) != form.leadValue) continue;
        // pos is already past the lead, so this counts only the bytes left for continuation.
        if (length - pos < static_cast<std::size_t>(form.continuationBytes)) return kReplacement;
        char32_t value = lead & form.leadMask;
        for (int i = 0; i < form.continuationBytes; ++i) {
            const unsigned char next = in[pos + static_cast<std::size_t>(i)];
            if ((next & 0xC0) != 0x80) return kReplacement;
            value = value << 6 | (next & 0x3F);
        }
        // Rejects overlong forms by value: C0 80 decodes to 0, which is below 0x80, so it becomes
        // U+FFFD.
        if (value < form.smallest || value > kMaxCodePoint ||
            (value >= kSurrogateFirst && value <= kSurrogateLast))
            return kReplacement;
        // Only a valid sequence moves past its continuation bytes. Every failure above leaves pos
        // just after the lead.
        pos += static_cast<std::size_t>(form.continuationBytes);
        return value;
    }
    return kReplacement;
}

}  // namespace

std::size_t utf8ToUtf16(const char* in, std::size_t length, char16_t* out, std::size_t capacity) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    std::size_t pos = 0;
    std::size_t written = 0;
    while (pos < length) {
        std::size_t next = pos;
        const char32_t c = decodeOne(bytes, length, next);
        if (c < kFirstSupplementary) {
            // Stops rather than write half a pair, so the output never ends in a lone high
            // surrogate.
            if (written + 1 > capacity) break;
            out[written++] = static_cast<char16_t>(c);
        } else {
            if (written + 2 > capacity) break;
            // U+1F600 gives v = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low
            // unit is 0xDC00 + 0x200 = 0xDE00.
            const char32_t v = c - kFirstSupplementary;
            out[written++] = static_cast<char16_t>(kSurrogateFirst + (v >> kSurrogateBits));
            out[written++] = static_cast<char16_t>(kLowSurrogateFirst + (v & ((1u << kSurrogateBits) - 1)));
        }
        pos = next;
    }
    return written;
}

}  // namespace zanth
