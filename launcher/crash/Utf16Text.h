// UTF-8 to UTF-16 for the dump's texts (module paths, the system text).
// Signal-safe; a malformed byte becomes U+FFFD.
#pragma once

#include <cstddef>

namespace zanth {

// Converts in[0, length) into out; stops before a character that would not
// fit whole. Returns the number of UTF-16 units written.
std::size_t utf8ToUtf16(const char* in, std::size_t length, char16_t* out, std::size_t capacity);

}  // namespace zanth
