// Stands in for the game and the UI tool in tests: writes the words it was
// started with, each ended by a NUL byte, to the file named by
// ZANTH_ARGV_RECORD (complete or not at all), then exits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("ZANTH_ARGV_RECORD");
    if (record == nullptr) return 2;
    const std::string partial = std::string(record) + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) return 3;
    for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    if (std::fclose(out) != 0) return 4;
    return std::rename(partial.c_str(), record) == 0 ? 0 : 5;
}
