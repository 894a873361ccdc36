// Path-string functions: pure text operations, '/' and '\' both separators.
#include <string>

#include "FileSystem.h"

namespace tavo {

namespace {
// Either separator counts, whichever appears last.
std::size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }
}  // namespace

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string fileNameOf(const std::string& path) {
    const std::size_t at = lastSeparator(path);
    // "dir\\a.txt" gives "a.txt". A path without a separator is returned whole.
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string extensionOf(const std::string& path) {
    const std::size_t at = path.rfind('.');
    return at == std::string::npos ? std::string() : path.substr(at + 1);
}

std::string directoryOf(const std::string& path) {
    const std::size_t at = lastSeparator(path);
    // The separator is kept: "dir/a.txt" gives "dir/". Without a separator the whole path comes
    // back.
    return at == std::string::npos ? path : path.substr(0, at + 1);
}

void stripTrailingSeparator(std::string& path) {
    // Removes at most one separator: "a//" becomes "a/".
    if (!path.empty() && isSeparator(path.back())) path.pop_back();
}

void normalizeSeparators(std::string& path, char separator) {
    // Any other separator character leaves the path unchanged.
    if (separator != '\\' && separator != '/') return;
    const char from = separator == '\\' ? '/' : '\\';
    for (char& c : path) {
        if (c == from) c = separator;
    }
}

}  // namespace tavo
