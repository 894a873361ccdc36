// Where the launcher's program, its patch library and the game folder are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zanth {

// libtavoPatch.so, or tavoPatch.dll on Windows.
extern const char kPatchLibraryFileName[];

// The running program's file; empty when unknown.
std::string programFilePath();
// A UTF-8 path for the standard library's file functions (which would take a
// plain string in the ANSI code page on Windows).
std::filesystem::path utf8Path(const std::string& path);
// The folder of a path, without its trailing separator.
std::string folderOf(const std::string& path);
// The patch library in the running program's folder.
std::string defaultLibraryPath();
// The game folder of the environment in the parent folder of programFolder.
std::string gameDirectoryFor(const std::string& programFolder, int type, bool variant);

struct DiskSpace {
    std::uint64_t total = 0;
    std::uint64_t free = 0;  // available to this user; 0 when unknown
};
DiskSpace queryDiskSpace(const std::string& path);

}  // namespace zanth
