// What a version check is asked and what its answer yields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavo {

// One line of the patch list.
struct PatchListEntry {
    std::string url;
    uint64_t patchSize = 0;
    uint64_t installFileSize = 0;
    uint64_t extra1 = 0;
    uint64_t extra2 = 0;
    std::string version;
    std::string extraText;
    uint64_t hashBlockSize = 0;
    std::string hashes;
};

struct VersionCheckParams {
    std::string scheme;
    std::string server;
    int port = 0;
    std::string pathPrefix;  // always empty in this system
    std::string platform;
    std::string pathWord = "http";
    std::string bootHash;  // game kind only
    std::string repository;
    std::string currentVersion;
};

constexpr int kModuleUnknown = -1;

struct VersionCheckResults {
    int moduleKind = kModuleUnknown;  // 0 Mendrel, 1 RTPatch, 2 VcdPatch
    std::vector<PatchListEntry> patchList;
    std::string uniqueId;  // game kind only
};

}  // namespace tavo
