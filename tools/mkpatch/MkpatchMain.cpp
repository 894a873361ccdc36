// zanth-mkpatch: builds the Mendrel patch from build OLD to build NEW, writes
// its patch-list line beside it and optionally checks it with the installer
// and publishes it into a repository.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "PatchBuilder.h"
#include "PatchLine.h"
#include "PatchVerifier.h"
#include "Publisher.h"

namespace {

namespace fs = std::filesystem;
using namespace zanth::tools;

// The usage text is printed to stdout for --help and to stderr for a bad command line.
constexpr const char* kUsage =
    "usage: zanth-mkpatch --old DIR --new DIR --out FILE [--version V] [--url URL]\n"
    "                     [--verify] [--publish REPODIR [--from V]]\n"
    "Builds the patch FILE that turns an installation equal to OLD into NEW and\n"
    "writes its patch-list line to FILE.line (also printed).\n"
    "  --version V   version reached by the patch (default: NEW's folder name)\n"
    "  --url URL     address of the patch in the patch list (default: the file name;\n"
    "                zanth-patch-server then puts its own address in front)\n"
    "  --verify      install the patch into a copy of OLD with the library and\n"
    "                compare the result with NEW; non-zero exit on any difference\n"
    "  --publish D   copy FILE into repository D and append it to D/manifest.json\n"
    "                (created when missing, with OLD's version as its base); FILE and\n"
    "                the repository's patches must read through to their EOF_ chunk\n"
    "  --from V      version of OLD (default: OLD's folder name)\n";

// `values` maps each option that takes a value to its last given value.
struct Options {
    std::map<std::string, std::string> values;
    bool verify = false;
};

// Each option that takes a value consumes the next argument. Such an option given last, with
// nothing after it, counts as a bad argument. A repeated option keeps its last value. --help ends
// parsing at once. A missing --old, --new or --out gives false with no message of its own, so only
// the usage is printed.
bool parseOptions(int argc, char** argv, Options& options, bool& help) {
    static const char* kValued[] = {"--old", "--new", "--out", "--version", "--url", "--publish", "--from"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        if (arg == "--verify") {
            options.verify = true;
            continue;
        }
        bool known = false;
        for (const char* name : kValued)
            if (arg == name && i + 1 < argc) {
                options.values[arg] = argv[++i];
                known = true;
            }
        if (!known) {
            std::fprintf(stderr, "zanth-mkpatch: bad argument '%s'\n", arg.c_str());
            return false;
        }
    }
    // These three options are required.
    return options.values.count("--old") && options.values.count("--new") && options.values.count("--out");
}

// Returns `fallback` when the option was not given.
std::string value(const Options& o, const char* name, const std::string& fallback) {
    const auto it = o.values.find(name);
    return it == o.values.end() ? fallback : it->second;
}

// Copes with a trailing slash. "builds/1.2/" normalizes to a path with an empty filename, so the
// parent's name "1.2" is used, and "builds/1.2" gives "1.2" directly.
std::string folderName(const std::string& dir) {
    return fs::path(dir).lexically_normal().filename().empty()
               ? fs::path(dir).lexically_normal().parent_path().filename().string()
               : fs::path(dir).lexically_normal().filename().string();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    // Exits with 0 for help and 2 for a bad command line.
    if (!parseOptions(argc, argv, options, help) || help) {
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    const std::string oldDir = options.values["--old"], newDir = options.values["--new"];
    const std::string out = options.values["--out"];
    PatchStats stats;
    std::string error;
    // The patch file is written first, so it remains even when a later step fails.
    if (!buildPatch(oldDir, newDir, out, stats, error)) {
        std::fprintf(stderr, "zanth-mkpatch: %s\n", error.c_str());
        return 1;
    }
    PatchLine line;
    line.version = value(options, "--version", folderName(newDir));
    line.url = value(options, "--url", fs::path(out).filename().string());
    line.installFileSize = stats.changedFileBytes;
    // The size is read back from the written file. The block size used for the line's hashes is
    // derived from that size.
    line.patchSize = fs::file_size(out);
    line.hashBlockSize = hashBlockSizeFor(line.patchSize);
    uint64_t size = 0;
    // Exit code 2 is used for this usage-type error. Because this check runs after the build, a
    // bad --version or --url leaves the patch without a .line file.
    if (!isPlainField(line.version) || !isPlainField(line.url) || line.version.empty()) {
        std::fprintf(stderr, "zanth-mkpatch: version and url must be non-empty single-line texts\n");
        return 2;
    }
    // Fills line.hashes from the patch's blocks.
    if (!hashFileBlocks(out, line.hashBlockSize, size, line.hashes, error)) {
        std::fprintf(stderr, "zanth-mkpatch: %s\n", error.c_str());
        return 1;
    }
    // The .line file is written before verifying and publishing, so it exists even when
    // verification fails.
    std::ofstream lineFile(out + ".line", std::ios::binary | std::ios::trunc);
    lineFile << line.text() << "\n";
    if (!lineFile.good()) {
        std::fprintf(stderr, "zanth-mkpatch: %s.line: cannot write\n", out.c_str());
        return 1;
    }
    std::printf("%s\n", line.text().c_str());
    // The summary goes to stderr so that stdout carries only the patch-list line.
    std::fprintf(stderr,
                 "zanth-mkpatch: %s: %llu bytes for %llu changed files of %llu bytes "
                 "(%llu A, %llu F add, %llu F delete, %llu ADIR, %llu DELD)\n",
                 out.c_str(), static_cast<unsigned long long>(line.patchSize),
                 static_cast<unsigned long long>(stats.changedFiles),
                 static_cast<unsigned long long>(stats.changedFileBytes),
                 static_cast<unsigned long long>(stats.archiveCommands),
                 static_cast<unsigned long long>(stats.fileAddCommands),
                 static_cast<unsigned long long>(stats.deletedFiles),
                 static_cast<unsigned long long>(stats.addedDirectories),
                 static_cast<unsigned long long>(stats.removedDirectories));
    // Exit code 3 separates a patched result that differs from NEW from the other failures, which
    // use 1.
    if (options.verify) {
        std::string report;
        const bool same = verifyPatch(oldDir, newDir, out, report);
        std::fprintf(stderr, "zanth-mkpatch: verify: %s\n", report.c_str());
        if (!same) return 3;
    }
    // Publishing happens only after a requested verification has passed. The call is also told
    // whether --url was given explicitly or took its default.
    if (options.values.count("--publish") &&
        !publishPatch(options.values["--publish"], value(options, "--from", folderName(oldDir)), out, line,
                      options.values.count("--url") > 0, error)) {
        std::fprintf(stderr, "zanth-mkpatch: publish: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
