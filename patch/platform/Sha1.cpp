// The platform-independent part of Sha1: hexadecimal text and one-shot digests.
#include "Sha1.h"

namespace tavo {

std::string Sha1::toHex(const Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(kDigestSize * 2);
    for (uint8_t byte : digest) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 15]);
    }
    return text;
}

Sha1::Digest Sha1::of(const void* data, std::size_t length) {
    Sha1 sha;
    sha.update(data, length);
    return sha.finish();
}

}  // namespace tavo
