/*
 * Creates a scratch directory with a fresh random name under the system temporary folder and
 * deletes it, with everything inside, when the object is destroyed. The file helpers for fixtures
 * report failures to the running test as non-fatal gtest failures instead of throwing. pathExists
 * and makeDirectory only return a result and add no failure.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace tavotest {

namespace {
constexpr int kNameAttempts = 100;
}  // namespace

// A random name that did not exist: create_directory makes it atomically or
// reports that it was there.
TempDir::TempDir() {
    std::random_device random;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    // At most 100 names are tried. A name that already exists makes create_directory return false
    // with no error, and the next name is tried. An error from temp_directory_path or
    // create_directory ends the loop, and its message goes into the failure below.
    for (int attempt = 0; attempt < kNameAttempts && !ec; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "zanth-test-%08x", static_cast<unsigned>(random()));
        const fs::path candidate = base / name;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.generic_string();
            return;
        }
    }
    ADD_FAILURE() << "no temporary folder could be made: " << ec.message();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // Restore permissions a test may have removed, then delete everything.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Adding owner read, write and execute lets remove_all enter and delete folders whose
        // permissions a test removed.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool pathExists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symlink still counts as existing.
    return fs::exists(fs::symlink_status(path, ec));
}

bool makeDirectory(const std::string& path) {
    std::error_code ec;
    return fs::create_directory(path, ec);
}

}  // namespace tavotest
