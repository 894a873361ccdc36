/*
 * Parses the decimal number at the start of a text: optional white space and sign are skipped,
 * then digits are accumulated up to a limit chosen by the caller. A value past that limit returns
 * the limit itself.
 */
#include "DecimalText.h"

#include <climits>
#include <cstddef>
#include <limits>

namespace tavo {

namespace {

constexpr uint64_t kBase = 10;
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kIntMax = INT_MAX;
// The magnitude of INT_MIN is one more than INT_MAX (2147483648 for a 32-bit int), so a negative
// value may reach one step further than a positive one.
constexpr uint64_t kIntMinMagnitude = kIntMax + 1;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipSpace(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && isSpace(text[at])) ++at;
    return at;
}

// The digits from `at` on, saturating at `limit`.
uint64_t digitsFrom(std::string_view text, std::size_t at, uint64_t limit) {
    uint64_t value = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        const auto digit = static_cast<uint64_t>(text[at] - '0');
        // Tests value * 10 + digit > limit without computing it, so nothing wraps. With limit
        // 2147483647 and value 214748364, digit 8 gives (2147483647 - 8) / 10 = 214748363, which
        // value exceeds, so the limit is returned. Digit 7 gives 214748364, which passes and
        // yields exactly 2147483647.
        if (value > (limit - digit) / kBase) return limit;
        value = value * kBase + digit;
    }
    return value;
}

}  // namespace

uint64_t leadingDigitsU64(std::string_view text) { return digitsFrom(text, 0, kU64Max); }

uint64_t leadingDecimalU64(std::string_view text) {
    std::size_t at = skipSpace(text);
    // A '-' is not skipped, so digitsFrom meets a non-digit at once and returns 0.
    if (at < text.size() && text[at] == '+') ++at;
    return digitsFrom(text, at, kU64Max);
}

int leadingDecimalInt(std::string_view text) {
    std::size_t at = skipSpace(text);
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const uint64_t magnitude = digitsFrom(text, at, negative ? kIntMinMagnitude : kIntMax);
    // The negation is done in 64 bits, so a magnitude of 2147483648 becomes INT_MIN and fits in
    // int.
    return negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
}

int leadingDecimalInt(const char* text) {
    return text == nullptr ? 0 : leadingDecimalInt(std::string_view(text));
}

}  // namespace tavo
