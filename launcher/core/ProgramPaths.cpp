/*
 * Builds the launcher's paths from plain strings: the folder part of a path, the patch library
 * beside the program and the game folder of an environment.
 */
#include "core/ProgramPaths.h"

#include "core/Environment.h"

namespace zanth {

std::filesystem::path utf8Path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string folderOf(const std::string& path) {
    // Either separator counts: "a\\b.exe" gives "a", "game" gives "." and "/x" gives "/".
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string defaultLibraryPath() { return folderOf(programFilePath()) + "/" + kPatchLibraryFileName; }

std::string gameDirectoryFor(const std::string& programFolder, int type, bool variant) {
    return folderOf(programFolder) + "/" + environmentRow(type, variant).gameFolder;
}

}  // namespace zanth
