#include "platform/DecimalText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <string_view>

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

struct U64Case {
    const char* text;
    uint64_t value;
};

// The numeric fields of the patch list.
TEST(DecimalText, StreamExtractionReading) {
    const U64Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"  \t9", 9},
        {"+8", 8},
        {"-3", 0},
        {"+", 0},
        {"1 2", 1},
        {"007", 7},
        {"18446744073709551615", kMax},
        {"18446744073709551616", kMax},
        {"99999999999999999999999", kMax},
    };
    for (const U64Case& c : cases) EXPECT_EQ(tavo::leadingDecimalU64(c.text), c.value) << c.text;
}

// Content-Length: nothing but digits counts, and a number past 64 bits must
// not wrap around into a small length.
TEST(DecimalText, DigitsOnlyReadingSaturates) {
    const U64Case cases[] = {
        {"0", 0},
        {"2500000", 2500000},
        {"12abc", 12},
        {"", 0},
        {" 5", 0},
        {"+5", 0},
        {"-5", 0},
        {"18446744073709551615", kMax},
        {"18446744073709551616", kMax},          // 2^64: would wrap to 0
        {"18446744073712051616", kMax},          // 2^64 + 2500000: would wrap to 2500000
        {"184467440737095516150", kMax},         // ten times the largest: would wrap to kMax - 9
        {"000000000000000000000000000042", 42},  // leading zeros never overflow
    };
    for (const U64Case& c : cases) EXPECT_EQ(tavo::leadingDigitsU64(c.text), c.value) << c.text;
}

// Status lines, header values and the launcher's arguments.
TEST(DecimalText, AtoiReadingSaturatesAtTheLimitsOfInt) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},
        {"-42", -42},
        {" \t\n+7x", 7},
        {"- 5", 0},
        {"abc", 0},
        {"", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tavo::leadingDecimalInt(c.text), c.value) << c.text;
        EXPECT_EQ(tavo::leadingDecimalInt(std::string_view(c.text)), c.value) << c.text;
    }
    EXPECT_EQ(tavo::leadingDecimalInt(static_cast<const char*>(nullptr)), 0);
    // A piece of a longer text ends where the piece ends.
    EXPECT_EQ(tavo::leadingDecimalInt(std::string_view("20099", 3)), 200);
}

}  // namespace
