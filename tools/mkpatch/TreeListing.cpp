/*
 * Lists a folder tree as paths relative to its root, in generic form with forward slashes: one set
 * of folders and one map from regular file to size. Symbolic links and special files make the
 * listing fail. sameTrees lists both trees, then checks each file's presence, size and bytes, then
 * compares the folder sets. It stops at the first difference and describes it in `difference`.
 */
#include "TreeListing.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace zanth::tools {

namespace fs = std::filesystem;

namespace {
// 1 MiB per read on each side.
constexpr std::size_t kComparePiece = 1 << 20;

// Example: two equal 3 MiB files give three full pieces; a fourth read gets 0 bytes and sets eof
// on both, so the result is true. A file that cannot be opened fails its stream before the loop,
// and eof stays false.
bool sameContent(const fs::path& a, const fs::path& b) {
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    std::vector<char> x(kComparePiece), y(kComparePiece);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        // Unequal counts mean the files end at different places.
        if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
            return false;
    }
    return left.eof() && right.eof();
}
}  // namespace

bool listTree(const std::string& root, TreeListing& listing, std::string& error) {
    // Cleared first, so entries from an earlier listing never mix in.
    listing = TreeListing{};
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        error = root + ": not a directory";
        return false;
    }
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string rel = fs::relative(entry.path(), root, ec).generic_string();
        // symlink_status does not follow links, so a link is seen as a link.
        const fs::file_status status = entry.symlink_status(ec);
        if (fs::is_symlink(status)) {
            error = entry.path().string() + ": links cannot be carried by a patch";
            return false;
        }
        if (fs::is_directory(status)) {
            listing.directories.insert(rel);
        } else if (fs::is_regular_file(status)) {
            // An error code set here or by the calls above ends the loop at its next check and is
            // reported below.
            listing.files[rel] = entry.file_size(ec);
        } else {
            error = entry.path().string() + ": not a regular file or folder";
            return false;
        }
    }
    if (ec) {
        error = root + ": " + ec.message();
        return false;
    }
    return true;
}

bool sameTrees(const std::string& left, const std::string& right, std::string& difference) {
    TreeListing a, b;
    if (!listTree(left, a, difference) || !listTree(right, b, difference)) return false;
    for (const auto& [path, size] : a.files) {
        const auto other = b.files.find(path);
        if (other == b.files.end()) {
            difference = path + ": only in " + left;
            return false;
        }
        // Sizes are compared first, so files of different sizes are never read.
        if (other->second != size || !sameContent(fs::path(left) / path, fs::path(right) / path)) {
            difference = path + ": contents differ";
            return false;
        }
    }
    for (const auto& [path, size] : b.files)
        if (!a.files.count(path)) {
            difference = path + ": only in " + right;
            return false;
        }
    // With several differing folders, the message names the last one found; right-only folders are
    // checked last and win.
    if (a.directories != b.directories) {
        difference = "the folders differ";
        for (const std::string& d : a.directories)
            if (!b.directories.count(d)) difference = d + "/: only in " + left;
        for (const std::string& d : b.directories)
            if (!a.directories.count(d)) difference = d + "/: only in " + right;
        return false;
    }
    return true;
}

}  // namespace zanth::tools
