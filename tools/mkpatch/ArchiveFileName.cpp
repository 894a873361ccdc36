/*
 * Parses and builds the relative paths of archive data files, shaped like tvpack/<folder>/<2 hex
 * digits><4 hex digits><suffix>.dat<number>, and picks the data file a given id triple resolves
 * to. The candidate suffix list is built once, and its order decides which suffix wins a lookup.
 * Parsing accepts a path only if rebuilding it with dataPath gives back the same string. That
 * round trip also checks that the file sits in the folder its subId calls for.
 */
#include "ArchiveFileName.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

namespace zanth::tools {

namespace {

constexpr std::array<std::string_view, 3> kPlatforms = {"win32", "ps3", "ps4"};

// Built on first use. For each platform in the order win32, ps3, ps4 it adds the regions "",
// ".chs" and ".ko", each with and without ".d", giving 18 suffixes such as ".chs.win32.d".
const std::vector<std::string>& candidateSuffixes() {
    static const std::vector<std::string> suffixes = [] {
        std::vector<std::string> out;
        for (std::string_view p : kPlatforms) {
            const std::string name(p);
            for (const std::string region : {"", ".chs", ".ko"}) {
                out.push_back(region + "." + name);
                out.push_back(region + "." + name + ".d");
            }
        }
        return out;
    }();
    return suffixes;
}

// Only the high byte of subId picks an expansion folder: 0x0100 gives "ex1" and 0x0205 gives
// "ex2", while 0 gives "zanth".
std::string releaseFolder(uint16_t subId) {
    return subId == 0 ? std::string("zanth") : "ex" + std::to_string(subId >> 8);
}

std::string dataPath(uint16_t mainId, uint16_t subId, const std::string& suffix, uint32_t fileId) {
    char ids[16];
    // Two and four lower-case hex digits, e.g. mainId 0x0a and subId 0x0100 give "0a0100", which
    // is the form hexValue accepts back.
    std::snprintf(ids, sizeof ids, "%02x%04x", mainId, subId);
    return "tvpack/" + releaseFolder(subId) + "/" + ids + suffix + ".dat" + std::to_string(fileId);
}

// Upper-case digits make it return false, and an empty text gives 0 and true.
bool hexValue(std::string_view text, unsigned& value) {
    value = 0;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9', lower = c >= 'a' && c <= 'f';
        if (!digit && !lower)  // the installer formats ids in lower case
            return false;
        value = value * 16 + static_cast<unsigned>(digit ? c - '0' : c - 'a' + 10);
    }
    return true;
}

}  // namespace

bool parseArchiveFile(const std::string& path, ArchiveFile& file) {
    const std::size_t slash = path.rfind('/');
    // At least six characters must follow the slash so the two id fields can be read.
    if (slash == std::string::npos || slash + 7 > path.size()) return false;
    const std::string name = path.substr(slash + 1);
    unsigned mainId = 0, subId = 0;
    if (!hexValue(std::string_view(name).substr(0, 2), mainId) ||
        !hexValue(std::string_view(name).substr(2, 4), subId))
        return false;
    const std::size_t dat = name.rfind(".dat");
    // The ".dat" must come after the six id characters and be followed by a number.
    if (dat == std::string::npos || dat < 6 || dat + 4 == name.size()) return false;
    const std::string number = name.substr(dat + 4);
    // Only digits are allowed, at most nine of them so the value fits in 32 bits, and there may be
    // no leading zero, so "dat01" is refused.
    if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9 ||
        (number.size() > 1 && number[0] == '0'))
        return false;
    file.mainId = static_cast<uint16_t>(mainId);
    file.subId = static_cast<uint16_t>(subId);
    file.fileId = static_cast<uint32_t>(std::stoul(number));
    file.suffix = name.substr(6, dat - 6);
    bool known = false;
    for (const std::string& s : candidateSuffixes()) known = known || s == file.suffix;
    // The round trip refuses a file in the wrong folder, e.g. subId 0x0100 placed under
    // tvpack/zanth.
    return known && path == dataPath(file.mainId, file.subId, file.suffix, file.fileId);
}

std::string resolvedArchivePath(const std::map<std::string, uint64_t>& files, uint16_t mainId, uint16_t subId,
                                uint32_t fileId) {
    // Returns the first suffix in candidate order whose data file 0 is a key of `files`, so file 0
    // decides the suffix for every fileId.
    for (const std::string& suffix : candidateSuffixes())
        if (files.count(dataPath(mainId, subId, suffix, 0))) return dataPath(mainId, subId, suffix, fileId);
    return {};
}

}  // namespace zanth::tools
