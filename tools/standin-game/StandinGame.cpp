// Stands in for the game program "zanth.exe" in the demo and the launcher's
// tests: it prints the words of its command line, one per line, and appends
// them to the file named by ZANTH_STANDIN_RECORD when that is set, so a test
// can read back exactly what the launcher passed.
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kRecordVariable[] = "ZANTH_STANDIN_RECORD";

void printWords(std::FILE* out, int argc, char** argv) {
    std::fprintf(out, "zanth.exe started with %d words:\n", argc - 1);
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
}

}  // namespace

int main(int argc, char** argv) {
    printWords(stdout, argc, argv);
    if (const char* path = std::getenv(kRecordVariable)) {
        std::FILE* record = std::fopen(path, "a");
        if (record == nullptr) {
            std::perror(path);
            return 1;
        }
        printWords(record, argc, argv);
        if (std::fclose(record) != 0) return 1;
    }
    return 0;
}
