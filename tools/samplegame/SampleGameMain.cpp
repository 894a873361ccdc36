// zanth-sample-game --seed N --builds K OUT: writes OUT/build1 ... OUT/buildK.
#include <cstdio>
#include <cstring>
#include <string>

#include "SampleGame.h"

namespace {

// Parses the command line, makes a SampleGame from the seed and chosen scale, then writes build1
// through buildK under OUT. One tree is kept and evolved in place before each build after the
// first, so build N is always derived from build N-1. A bad or missing argument prints the usage
// to stderr and exits with 2; a failed write exits with 1.
constexpr const char* kUsage =
    "usage: zanth-sample-game [--small] --seed N --builds K OUT\n"
    "Writes K successive builds of a synthetic game installation to OUT/build1\n"
    "(oldest) ... OUT/buildK; the same seed always gives the same builds.\n"
    "  --seed N     seed of the generator (unsigned integer)\n"
    "  --builds K   number of builds, 1 to 100\n"
    "  --small      smaller files (for quick tests)\n";

// Only text that starts with a digit and is consumed to its end counts, so "-5", "+5", "" and
// "12x" are all rejected.
bool parseNumber(const char* text, unsigned long long& value) {
    char* end = nullptr;
    if (text == nullptr || *text < '0' || *text > '9') return false;
    value = std::strtoull(text, &end, 10);
    return *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long seed = 0, builds = 0;
    bool haveSeed = false, small = false;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // A flag with a missing or non-numeric value falls through to the error branch, so "--seed
        // abc" exits with 2.
        if (arg == "--seed" && i + 1 < argc && parseNumber(argv[i + 1], seed)) {
            haveSeed = true;
            ++i;
        } else if (arg == "--builds" && i + 1 < argc && parseNumber(argv[i + 1], builds)) {
            ++i;
        } else if (arg == "--small") {
            small = true;
        } else if (!arg.starts_with("-") && out.empty()) {
            out = arg;
        } else {
            std::fprintf(stderr, "zanth-sample-game: bad argument '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (!haveSeed || builds < 1 || builds > 100 || out.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const zanth::tools::SampleGame game(
        seed, small ? zanth::tools::SampleScale::small() : zanth::tools::SampleScale::standard());
    zanth::tools::SampleTree tree = game.firstBuild();
    for (unsigned number = 1; number <= builds; ++number) {
        // evolve changes the tree in place, so builds must be made in this order, starting at
        // number 2.
        if (number > 1) game.evolve(tree, number);
        std::string error;
        const std::string directory = out + "/build" + std::to_string(number);
        if (!zanth::tools::writeSampleTree(tree, directory, error)) {
            std::fprintf(stderr, "zanth-sample-game: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s: %zu files\n", directory.c_str(), tree.files.size());
    }
    return 0;
}
