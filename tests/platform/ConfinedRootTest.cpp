/*
 * Exercises ConfinedRoot, which resolves paths against a root folder opened once and refuses any
 * resolution that would leave it, under two link policies: links may stay beneath the root
 * (StayBeneath) or no link may be followed (Refused). Each test builds a fresh Layout in a
 * temporary folder and opens its root through the "alias" link. It then runs file operations, kind
 * queries or folder walks against that root. Refused operations must return false, leave kRefusal
 * as the only error and change nothing under outside/. Recorder collects what a walk reports.
 */
#include "platform/ConfinedRoot.h"
#include "platform/ErrorStack.h"
#include "platform/File.h"
#include "support/ErrorCodes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace tavo;
namespace fs = std::filesystem;
using tavotest::readFile;
using tavotest::TempDir;
using tavotest::writeFile;

namespace {

// Passed to every ConfinedRoot built here and expected back as the single error a refusal pushes.
constexpr int kRefusal = 4711;
using Links = ConfinedRoot::Links;
using tavotest::errorsNewestFirst;

// root/ holds a folder, a link that stays in it and links that lead to
// outside/; the root is opened through a link of its own ("alias").
struct Layout {
    // Every path below lives in this temporary folder, so each Layout starts from an empty tree.
    TempDir dir;
    std::string root = dir / "root";
    std::string alias = dir / "alias";
    std::string outside = dir / "outside";

    Layout() {
        writeFile(root + "/inside/f.txt", "inside");
        writeFile(outside + "/victim", "victim");
        fs::create_directories(outside + "/sub");
        // A relative link whose target resolves inside the root; StayBeneath may follow it,
        // Refused may not.
        fs::create_symlink("inside", root + "/in");
        // Absolute links to outside/ and to a file in it; every operation through them must be
        // refused under both policies.
        fs::create_symlink(outside, root + "/out");
        fs::create_symlink(outside + "/victim", root + "/outfile");
        // Points inside, but by an absolute path, which the kind cases show is refused anyway.
        fs::create_symlink(root + "/inside", root + "/absolute");
        // The root is opened through this link, so opening must follow a link in the root's own
        // path.
        fs::create_symlink(root, alias);
    }
    // Snapshot of every path under outside/, compared before and after each case to prove nothing
    // was created or removed there.
    std::set<std::string> outsideEntries() const {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(outside)) names.insert(e.path().string());
        return names;
    }
};

// Opens through the confined root and reports only whether the open succeeded.
bool openFile(const ConfinedRoot& root, const char* path, const char* mode) {
    File f;
    return f.open(root, path, mode, 0);
}

TEST(ConfinedRoot, ResolutionsThatLeaveAreRefusedAndTouchNothing) {
    using Op = std::function<bool(const ConfinedRoot&)>;
    struct Case {
        const char* name;
        Op op;
        // The two flags give the expected result per policy; for example "create through a link
        // that stays" is true under StayBeneath and false under Refused.
        bool beneath;  // succeeds when links may stay beneath the root
        bool noLinks;  // succeeds when no link is allowed
    } cases[] = {
        {"create through a link out", [](auto& r) { return openFile(r, "out/new", "wb"); }, false, false},
        {"open a file linked out", [](auto& r) { return openFile(r, "outfile", "r+b"); }, false, false},
        {"create through a link that stays", [](auto& r) { return openFile(r, "in/new", "wb"); }, true,
         false},
        {"create with a missing parent", [](auto& r) { return openFile(r, "inside/a/b/new", "wb"); }, true,
         true},
        {"parent folder", [](auto& r) { return openFile(r, "../new", "wb"); }, false, false},
        {"absolute path", [](auto& r) { return openFile(r, "/tmp/zanth-confined-new", "wb"); }, false, false},
        {"folders through a link out", [](auto& r) { return r.createDirectories("out/a/b"); }, false, false},
        {"folders at a link out", [](auto& r) { return r.createDirectories("out"); }, false, false},
        {"folders through a link that stays", [](auto& r) { return r.createDirectories("in/a"); }, true,
         false},
        {"delete through a link out", [](auto& r) { return r.deleteFile("out/victim", true, 0, 0); }, false,
         false},
        {"delete a link to a file", [](auto& r) { return r.deleteFile("outfile", true, 0, 0); }, true, true},
        {"delete a read-only file",
         [](auto& r) {
             // The file is made read-only first, and deletion must still succeed and the file must
             // be gone under both policies.
             chmod(r.fullPath("inside/f.txt").c_str(), S_IRUSR);
             return r.deleteFile("inside/f.txt", true, 0, 0) && !fs::exists(r.fullPath("inside/f.txt"));
         },
         true, true},
        {"remove a folder through a link out", [](auto& r) { return r.removeDirectory("out/sub"); }, false,
         false},
        {"remove a linked folder", [](auto& r) { return r.removeDirectory("out"); }, true, true},
    };
    // Each case gets a new Layout and root, so a file or folder made by one case cannot change the
    // next.
    for (Links links : {Links::StayBeneath, Links::Refused}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (links == Links::Refused ? " (no links)" : ""));
            Layout layout;
            const std::set<std::string> before = layout.outsideEntries();
            ConfinedRoot root(kRefusal, links);
            ASSERT_TRUE(root.open(layout.alias));
            const bool expected = links == Links::Refused ? c.noLinks : c.beneath;
            EXPECT_EQ(c.op(root), expected);
            if (!expected) {
                // A refusal must leave exactly one error, the code given to the constructor, with
                // nothing pushed by the file layer.
                EXPECT_EQ(errorsNewestFirst(), std::vector<int>{kRefusal});
            }
            EXPECT_EQ(layout.outsideEntries(), before);
            // This also covers "delete a link to a file": the link goes, the file it points to
            // keeps its bytes.
            EXPECT_EQ(readFile(layout.outside + "/victim"), "victim");
            EXPECT_FALSE(fs::exists("/tmp/zanth-confined-new"));
        }
    }
}

TEST(ConfinedRoot, KindsFollowOnlyLinksThatStayBeneath) {
    Layout layout;
    ConfinedRoot beneath(kRefusal, Links::StayBeneath);
    ConfinedRoot noLinks(kRefusal, Links::Refused);
    ASSERT_TRUE(beneath.open(layout.alias));
    ASSERT_TRUE(noLinks.open(layout.alias));
    using Kind = ConfinedRoot::Kind;
    struct Case {
        const char* path;
        Kind beneath;
        Kind noLinks;
    } cases[] = {
        {"", Kind::Directory, Kind::Directory},
        {"inside/f.txt", Kind::File, Kind::File},
        {"in/f.txt", Kind::File, Kind::Refused},
        {"in", Kind::Directory, Kind::Refused},
        {"out", Kind::Refused, Kind::Refused},
        {"out/victim", Kind::Refused, Kind::Refused},
        {"inside/none", Kind::Missing, Kind::Missing},
        {"../outside/victim", Kind::Refused, Kind::Refused},
        // The kernel refuses an absolute link beneath a root, even one that points inside.
        {"absolute/f.txt", Kind::Refused, Kind::Refused},
    };
    // kind() returns Refused or Missing as a value; the hasErrors check below requires that no
    // query pushes an error.
    clearErrors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(beneath.kind(c.path), c.beneath);
        EXPECT_EQ(noLinks.kind(c.path), c.noLinks);
    }
    EXPECT_FALSE(hasErrors());
}

// Counts each reported entry through the walk's count reference and keeps its root-relative path.
struct Recorder : DirectoryVisitor {
    std::set<std::string> files;
    std::set<std::string> directories;
    bool onFile(const std::string& path, uint32_t& count) override {
        ++count;
        files.insert(path);
        return true;
    }
    bool onDirectory(const std::string& path, uint32_t& count) override {
        ++count;
        directories.insert(path);
        return true;
    }
};

// A walk reports a link by what it points to and never enters it, unless
// asked to follow the walked folder itself.
TEST(ConfinedRoot, WalksReportLinksWithoutEnteringThem) {
    Layout layout;
    ConfinedRoot root(kRefusal, Links::StayBeneath);
    ASSERT_TRUE(root.open(layout.alias));
    Recorder top;
    // Five entries at the top: the folder, the three links to folders reported as folders, and
    // outfile reported as a file, though only "inside" is a real folder.
    EXPECT_EQ(root.walkDirectory("", top), 5u);
    EXPECT_EQ(top.directories, (std::set<std::string>{"inside", "in", "out", "absolute"}));
    EXPECT_EQ(top.files, std::set<std::string>{"outfile"});
    for (const char* linked : {"in", "out"}) {
        Recorder below;
        // Walking through a link reports nothing, whether the link stays inside or leads out.
        EXPECT_EQ(root.walkDirectory(linked, below), 0u) << linked;
    }
    Recorder followed;
    // With following allowed, "in" is entered and its one file is reported under the linked path,
    // not under "inside".
    EXPECT_EQ(root.walkDirectory("in", followed, true), 1u);
    EXPECT_EQ(followed.files, std::set<std::string>{"in/f.txt"});
    Recorder refused;
    // Following never extends to a link that leaves the root: nothing is reported.
    EXPECT_EQ(root.walkDirectory("out", refused, true), 0u);
}

}  // namespace
