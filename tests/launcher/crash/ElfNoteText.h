// Build ids as text, and as binutils' readelf reads them from a file: an
// account of the id independent of the crash handler's own reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

inline std::string hexOf(const std::uint8_t* bytes, std::size_t length) {
    std::string out;
    char pair[3];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

// Empty when readelf finds no id (or cannot read the file).
inline std::string readelfBuildId(const std::string& path) {
    const std::string command = "readelf -n '" + path + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return "";
    char line[512];
    const char kLabel[] = "Build ID: ";
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        const char* at = std::strstr(line, kLabel);
        if (at == nullptr) continue;
        std::string id(at + sizeof kLabel - 1);
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
    return "";
}
