// Reading the decimal number at the start of a text: digits as far as they
// go, 0 when there is none. A value beyond the result's type saturates
// instead of wrapping, so an oversized number never reads as a small one.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavo {

// Digits from the first character on, nothing before them (a header value
// such as Content-Length).
uint64_t leadingDigitsU64(std::string_view text);

// The way a decimal stream extraction reads: leading white space, an
// optional '+', then digits. A leading '-' gives 0 (a negative size has no
// meaning here).
uint64_t leadingDecimalU64(std::string_view text);

// The way atoi reads: leading white space, an optional sign, then digits;
// the result saturates at the limits of int. A null text gives 0.
int leadingDecimalInt(std::string_view text);
int leadingDecimalInt(const char* text);

}  // namespace tavo
