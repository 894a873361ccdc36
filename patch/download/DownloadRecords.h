// What a download is asked to fetch and what it reports while it runs.
#pragma once

#include <cstdint>
#include <string>

namespace tavo {

// Where the file's address is asked for (game kind), and where the file goes.
struct DownloadParams {
    std::string tokenScheme = "http";
    std::string tokenServer;
    int tokenPort = 80;
    std::string tokenPath = "/gen_token";
    std::string uniqueId;
    std::string downloadDirectory;
};

// The patch file to fetch, as its line of the patch list describes it.
struct PatchFileDescription {
    std::string url;
    uint64_t patchSize = 0;
    uint64_t hashBlockSize = 0;
    std::string hashes;  // comma-separated SHA-1 texts, one per block
};

// Bytes on disk when the request went out (a resume), bytes received since,
// and the length the answer announced (0 until its headers are in).
struct DownloadCounters {
    uint64_t already = 0;
    uint64_t size = 0;
    uint64_t total = 0;
};

}  // namespace tavo
