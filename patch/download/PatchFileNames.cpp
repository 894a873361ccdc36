/*
 * Derives the local names of a patch file and its record from the file's address and refuses names
 * that would reach outside the download directory. With the query removed, the last two path
 * segments of the address become the folder segment and the file name. Each is checked both as
 * written and after percent-decoding. The six paths are then built, three relative to the download
 * directory and three under it.
 */
#include "PatchFileNames.h"

#include <string_view>

#include "codes/Codes.h"
#include "platform/ErrorStack.h"
#include "platform/FileSystem.h"
#include "platform/SharedNames.h"

namespace tavo {

namespace {

constexpr int kDecimalDigits = 10;
constexpr int kNibbleBits = 4;
constexpr const char* kPatchFolder = "zanthpatch/";
constexpr const char* kPatchSubfolder = "/patch";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + kDecimalDigits;
    if (c >= 'A' && c <= 'F') return c - 'A' + kDecimalDigits;
    return -1;
}

// Only complete escapes are decoded: "%2F" becomes '/', while a '%' not followed by two hex digits
// is kept as it is.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%2" is left undecoded.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>((hexValue(text[i + 1]) << kNibbleBits) | hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool isSafeComponent(std::string_view text) {
    // Only exactly "", "." and ".." are refused here; any character isSeparator accepts is refused
    // too.
    if (text.empty() || text == "." || text == "..") return false;
    for (char c : text)
        if (isSeparator(c)) return false;
    return true;
}

bool isSafeName(std::string_view text) {
    // Checking both forms also catches "%2E%2E" and "a%2Fb", which only become unsafe once
    // decoded.
    return isSafeComponent(text) && isSafeComponent(percentDecoded(text));
}

}  // namespace

bool derivePatchFileNames(const std::string& address, const std::string& downloadDirectory,
                          PatchFileNames& out) {
    std::string_view u = address;
    const std::size_t query = u.rfind('?');
    if (query != std::string_view::npos) u = u.substr(0, query);
    const std::size_t last = u.rfind('/');
    // No '/' at all, or only one at the very start, leaves no segment before the name.
    if (last == std::string_view::npos || last == 0) {
        pushError(kErrUnsafePatchName);
        return false;
    }
    const std::string_view name = u.substr(last + 1);
    const std::size_t previous = u.rfind('/', last - 1);
    const std::string_view segment =
        previous == std::string_view::npos ? std::string_view() : u.substr(previous + 1, last - previous - 1);
    if (!isSafeName(name) || !isSafeName(segment)) {
        pushError(kErrUnsafePatchName);
        return false;
    }
    std::string base = downloadDirectory;
    stripTrailingSeparator(base);
    // The segment keeps patches from different folders apart: segment "b" gives
    // "zanthpatch/b/patch/p1.patch", and the record's path appends kInfoSuffix to that.
    out.relativeDirectory = kPatchFolder + std::string(segment) + kPatchSubfolder;
    out.relativePatch = out.relativeDirectory + "/" + std::string(name);
    out.relativeInfo = out.relativePatch + kInfoSuffix;
    // The absolute paths join the download directory, its trailing separator stripped, to the
    // relative ones with '/'.
    out.directory = base + "/" + out.relativeDirectory;
    out.patchPath = base + "/" + out.relativePatch;
    out.infoPath = base + "/" + out.relativeInfo;
    return true;
}

}  // namespace tavo
