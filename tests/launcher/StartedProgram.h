// The words a program started by the launcher received, through the argv
// recorder installed in its place.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace zanth::testing {

// Copies the recorder to `path` (executable) and points it at a record file.
inline void installRecorder(const std::string& path, const std::string& record) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(ARGV_RECORDER, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    setenv("ZANTH_ARGV_RECORD", record.c_str(), 1);
}

// The recorded words; empty when nothing was recorded within five seconds.
inline std::vector<std::string> recordedWords(const std::string& record) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!tavotest::pathExists(record)) {
        if (std::chrono::steady_clock::now() >= deadline) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string bytes = tavotest::readFile(record);
    std::vector<std::string> words;
    std::size_t begin = 0;
    for (std::size_t end; (end = bytes.find('\0', begin)) != std::string::npos; begin = end + 1)
        words.push_back(bytes.substr(begin, end - begin));
    return words;
}

}  // namespace zanth::testing
