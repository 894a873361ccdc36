// A confined root on Windows, where each component is checked for links and
// an opened handle's final path is checked against the root's: paths whose
// text leads out, links that lead out, and links that stay.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "SymbolicLink.h"
#include "platform/ConfinedRoot.h"
#include "platform/ErrorStack.h"
#include "platform/File.h"
#include "support/ErrorCodes.h"
#include "support/TempDir.h"

using namespace tavo;
namespace fs = std::filesystem;
using tavotest::readFile;
using tavotest::TempDir;
using tavotest::writeFile;

namespace {

constexpr int kRefusal = 4711;
using Links = ConfinedRoot::Links;
using Kind = ConfinedRoot::Kind;
using tavotest::errorsNewestFirst;

bool openFile(const ConfinedRoot& root, const std::string& path, const char* mode) {
    File f;
    return f.open(root, path.c_str(), mode, 0);
}

std::set<std::string> entriesBelow(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.insert(e.path().generic_string());
    return names;
}

// Texts that lead out of the root whatever is on disk: refused by both
// kinds of root, for every operation, and nothing outside is touched.
TEST(ConfinedRootWindows, PathsWhoseTextLeadsOutAreRefused) {
    TempDir dir;
    const std::string root = dir / "root";
    writeFile(root + "/inside/f.txt", "inside");
    writeFile(dir / "outside/victim", "victim");
    const std::string outsideDrivePath = dir / "outside/new";
    const std::string texts[] = {
        "../outside/new",  // parent folder
        "inside/../../outside/new",
        "..\\outside\\new",
        outsideDrivePath,        // a drive path
        "/outside/new",          // the current drive's root
        "\\\\host\\share\\new",  // a network path
        "new:stream",            // an alternate data stream
        "C:new",                 // drive-relative
        ". ./outside/new",       // a name of dots and spaces the system may trim to ".."
    };
    for (Links links : {Links::StayBeneath, Links::Refused}) {
        ConfinedRoot confined(kRefusal, links);
        ASSERT_TRUE(confined.open(root));
        const std::set<std::string> before = entriesBelow(dir.path());
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            const std::function<bool()> operations[] = {
                [&] { return openFile(confined, text, "wb"); },
                [&] { return confined.createDirectories(text + "/deeper"); },
                [&] { return confined.deleteFile(text, true, 0, 0); },
                [&] { return confined.removeDirectory(text); },
            };
            for (const auto& operation : operations) {
                clearErrors();
                EXPECT_FALSE(operation());
                EXPECT_EQ(errorsNewestFirst(), std::vector<int>{kRefusal});
            }
            EXPECT_EQ(confined.kind(text), Kind::Refused);
        }
        EXPECT_EQ(entriesBelow(dir.path()), before);
        EXPECT_EQ(readFile(dir / "outside/victim"), "victim");
    }
}

// root/ holds a folder, a link that stays in it and links that lead out.
// (A link to nothing is left out: Wine does not see one at all, and an open
// for writing through it makes the file it names, outside.)
class ConfinedRootLinks : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(root_ + "/inside/f.txt", "inside");
        writeFile(outside_ + "/victim", "victim");
        std::string reason;
        for (const Link& l : links_) {
            if (!tavotest::makeSymbolicLink(l.target, root_ + "/" + l.name, l.directory, reason))
                GTEST_SKIP() << reason;
        }
        before_ = entriesBelow(outside_);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            EXPECT_EQ(entriesBelow(outside_), before_);
            EXPECT_EQ(readFile(outside_ + "/victim"), "victim");
        }
        for (const Link& l : links_) tavotest::removeSymbolicLink(root_ + "/" + l.name, l.directory);
    }

    struct Link {
        std::string target;
        const char* name;
        bool directory;
    };

    TempDir dir_;
    std::string root_ = dir_ / "root";
    std::string outside_ = dir_ / "outside";
    std::set<std::string> before_;
    const Link links_[3] = {
        {"inside", "in", true},
        {outside_, "out", true},
        {outside_ + "/victim", "outfile", false},
    };
};

TEST_F(ConfinedRootLinks, LinksThatLeaveAreRefusedAndLinksThatStayNeedStayBeneath) {
    using Op = std::function<bool(const ConfinedRoot&)>;
    const struct {
        const char* name;
        Op op;
        bool beneath;  // succeeds when links may stay beneath the root
        bool noLinks;  // succeeds when no link is allowed
    } cases[] = {
        {"create through a link out", [](auto& r) { return openFile(r, "out/new", "wb"); }, false, false},
        {"open a file linked out", [](auto& r) { return openFile(r, "outfile", "r+b"); }, false, false},
        {"create through a link that stays", [](auto& r) { return openFile(r, "in/new", "wb"); }, true,
         false},
        {"folders through a link out", [](auto& r) { return r.createDirectories("out/a/b"); }, false, false},
        {"folders through a link that stays", [](auto& r) { return r.createDirectories("in/a"); }, true,
         false},
        {"delete through a link out", [](auto& r) { return r.deleteFile("out/victim", true, 0, 0); }, false,
         false},
        // Refused, unlike on Linux: Wine would delete the file it names.
        {"delete a link that leads out", [](auto& r) { return r.deleteFile("outfile", true, 0, 0); }, false,
         false},
        {"remove a folder link that leads out", [](auto& r) { return r.removeDirectory("out"); }, false,
         false},
    };
    for (Links links : {Links::StayBeneath, Links::Refused}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (links == Links::Refused ? " (no links)" : ""));
            ConfinedRoot root(kRefusal, links);
            ASSERT_TRUE(root.open(root_));
            clearErrors();
            const bool expected = links == Links::Refused ? c.noLinks : c.beneath;
            EXPECT_EQ(c.op(root), expected);
            if (!expected) {
                EXPECT_EQ(errorsNewestFirst(), std::vector<int>{kRefusal});
            }
        }
    }
}

TEST_F(ConfinedRootLinks, KindsFollowOnlyLinksThatStayBeneath) {
    ConfinedRoot beneath(kRefusal, Links::StayBeneath);
    ConfinedRoot noLinks(kRefusal, Links::Refused);
    ASSERT_TRUE(beneath.open(root_));
    ASSERT_TRUE(noLinks.open(root_));
    const struct {
        const char* path;
        Kind beneath;
        Kind noLinks;
    } cases[] = {
        {"", Kind::Directory, Kind::Directory},        {"inside/f.txt", Kind::File, Kind::File},
        {"in/f.txt", Kind::File, Kind::Refused},       {"in", Kind::Directory, Kind::Refused},
        {"out", Kind::Refused, Kind::Refused},         {"out/victim", Kind::Refused, Kind::Refused},
        {"inside/none", Kind::Missing, Kind::Missing},
    };
    clearErrors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(beneath.kind(c.path), c.beneath);
        EXPECT_EQ(noLinks.kind(c.path), c.noLinks);
    }
    EXPECT_FALSE(hasErrors());
}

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

// A walk reports a link by what it leads to and never enters it.
TEST_F(ConfinedRootLinks, WalksReportLinksWithoutEnteringThem) {
    ConfinedRoot root(kRefusal, Links::StayBeneath);
    ASSERT_TRUE(root.open(root_));
    Recorder top;
    EXPECT_EQ(root.walkDirectory("", top), 4u);
    EXPECT_EQ(top.directories, (std::set<std::string>{"inside", "in", "out"}));
    EXPECT_EQ(top.files, std::set<std::string>{"outfile"});
    for (const char* linked : {"in", "out"}) {
        Recorder below;
        EXPECT_EQ(root.walkDirectory(linked, below), 0u) << linked;
    }
    Recorder followed;
    EXPECT_EQ(root.walkDirectory("in", followed, true), 1u);
    EXPECT_EQ(followed.files, std::set<std::string>{"in/f.txt"});
    Recorder refused;
    EXPECT_EQ(root.walkDirectory("out", refused, true), 0u);
}

}  // namespace
