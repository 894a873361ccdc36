/*
 * Finds where an archive's data files live by trying 18 platform and region name suffixes in the
 * current folder layout and taking the first whose data file 0 exists. The shared folder-layout
 * flag picks the layout to try first. When the old layout finds nothing, resolve sets that flag,
 * so this and every later lookup in the process tries the release layout. databasePath reuses the
 * same search to place a ".tvdb" file beside the archive's data files. A candidate that
 * ConfinedRoot refuses is only reported when no candidate is found.
 */
#include "ArchivePaths.h"

#include <array>
#include <cstdio>

#include "ProcessState.h"

namespace tavo {

namespace {

// Three platforms times three regions times two forms (with and without ".d") gives the 18 in
// kCandidateCount; buildCandidates writes by index without a check, so these lists and the count
// must change together.
constexpr const char* kPlatformNames[] = {"win32", "ps3", "ps4"};
constexpr const char* kRegionPrefixes[] = {"", ".chs", ".ko"};
constexpr std::size_t kCandidateCount = 18;

// Order is platform, then region, then the plain form before ".d": ".win32", ".win32.d",
// ".chs.win32", ".chs.win32.d", …, ".ko.ps4.d", and the probe takes the first match in this order.
std::array<std::string, kCandidateCount> buildCandidates() {
    std::array<std::string, kCandidateCount> out;
    std::size_t i = 0;
    for (const char* platform : kPlatformNames) {
        for (const char* region : kRegionPrefixes) {
            const std::string base = std::string(region) + "." + platform;
            out[i++] = base;
            out[i++] = base + ".d";
        }
    }
    return out;
}

const std::array<std::string, kCandidateCount>& candidates() {
    // Built once, on first use, and shared by every later probe.
    static const auto list = buildCandidates();
    return list;
}

// Example for mainId 0x0a and subId 0x1234: the old layout gives "/0a/1/2/3" (the top three hex
// digits of subId), and the release layout gives "/ex18" (0x12 printed in decimal). A zero subId
// gives "/zanth" or no folder at all.
std::string folderText(uint16_t mainId, uint16_t subId, bool releaseLayout) {
    char text[64];
    if (releaseLayout) {
        if (subId == 0) return "/zanth";
        std::snprintf(text, sizeof text, "/ex%d", subId >> 8);
        return text;
    }
    if (subId == 0) return "";
    std::snprintf(text, sizeof text, "/%02x/%x/%x/%x", mainId, subId >> 12, (subId >> 8) & 15,
                  (subId >> 4) & 15);
    return text;
}

// Example: folder "/0a/1/2/3", ids 0x0a and 0x1234, candidate ".win32", fileId 0 and Sdat give
// "tvpack/0a/1/2/3/0a1234.win32.dat0.sdat".
std::string dataFileName(const std::string& folder, uint16_t mainId, uint16_t subId,
                         const std::string& candidate, uint32_t fileId, DataFileVariant variant) {
    char text[160];
    std::snprintf(text, sizeof text, "tvpack%s/%02x%04x%s.dat%u%s", folder.c_str(), mainId, subId,
                  candidate.c_str(), fileId, variant == DataFileVariant::Sdat ? ".sdat" : "");
    return text;
}

// One pass over the 18 candidates in the given layout. A candidate behind a
// link out of the installation is passed over and noted in `refused`.
std::string probeLayout(const ConfinedRoot& root, uint16_t mainId, uint16_t subId, uint32_t fileId,
                        DataFileVariant variant, bool releaseLayout, bool& refused) {
    const std::string folder = folderText(mainId, subId, releaseLayout);
    for (const std::string& candidate : candidates()) {
        // The probe always looks for data file 0 in the requested variant; the suffix found there
        // is then used to build the name for the requested fileId.
        const ConfinedRoot::Kind kind = root.kind(dataFileName(folder, mainId, subId, candidate, 0, variant));
        if (kind == ConfinedRoot::Kind::File)
            return dataFileName(folder, mainId, subId, candidate, fileId, variant);
        if (kind == ConfinedRoot::Kind::Refused) refused = true;
    }
    return "";
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The resolution with its fallback to the release layout; `refused` notes a
// candidate behind a link out of the installation.
std::string resolve(const ConfinedRoot& root, uint16_t mainId, uint16_t subId, uint32_t fileId,
                    DataFileVariant variant, bool& refused) {
    std::string path = probeLayout(root, mainId, subId, fileId, variant, folderLayoutFlag(), refused);
    // With the flag already set, the first probe was in the release layout, so there is nothing
    // left to fall back to.
    if (!path.empty() || folderLayoutFlag()) return path;
    // The flag is set before the second probe and stays set even if that probe also finds nothing.
    setFolderLayoutFlag();
    return probeLayout(root, mainId, subId, fileId, variant, true, refused);
}

}  // namespace

std::string resolveDataFilePath(const ConfinedRoot& root, uint16_t mainId, uint16_t subId, uint32_t fileId,
                                DataFileVariant variant) {
    bool refused = false;
    const std::string path = resolve(root, mainId, subId, fileId, variant, refused);
    // A refusal counts only when nothing was found; a later candidate that exists hides an earlier
    // refused one.
    if (path.empty() && refused) root.refuse();
    return path;
}

// Both variants are probed in the current layout before the fallback that
// switches the process to the release layout, so an old-layout installation
// without ".sdat" files keeps its layout.
std::string databasePath(const ConfinedRoot& root, uint16_t mainId, uint16_t subId) {
    bool refused = false;
    std::string path;
    if (!folderLayoutFlag()) {
        path = probeLayout(root, mainId, subId, 0, DataFileVariant::Sdat, false, refused);
        if (path.empty()) path = probeLayout(root, mainId, subId, 0, DataFileVariant::Plain, false, refused);
    }
    // If both old-layout probes failed, resolve tries the old layout again, then sets the flag and
    // tries the release layout. The Plain call on the next line then probes the release layout
    // only.
    if (path.empty()) path = resolve(root, mainId, subId, 0, DataFileVariant::Sdat, refused);
    if (path.empty()) path = resolve(root, mainId, subId, 0, DataFileVariant::Plain, refused);
    if (path.empty()) {
        if (refused) root.refuse();
        return "";
    }
    // Example: "tvpack/0a/1/2/3/0a1234.win32.dat0.sdat" loses ".sdat" and ".dat0" and becomes
    // "tvpack/0a/1/2/3/0a1234.win32.tvdb". A fileId of 0 guarantees the ".dat0" ending.
    if (endsWith(path, ".sdat")) path.resize(path.size() - 5);
    if (endsWith(path, ".dat0")) path.resize(path.size() - 5);
    path += ".tvdb";
    const std::size_t slash = path.rfind('/');
    // Puts a "_" at the front of the file name unless it already starts with one, which gives
    // "…/3/_0a1234.win32.tvdb".
    if (slash != std::string::npos && path.compare(slash, 2, "/_") != 0) path.insert(slash + 1, 1, '_');
    return path;
}

}  // namespace tavo
