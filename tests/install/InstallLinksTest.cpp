// Symbolic links in a game installation: one that leads out of it refuses the
// command (21029) and leaves what it points to untouched; one that stays
// inside keeps working; a removal meets a link as an entry and removes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "InstallFixture.h"
#include "codes/Codes.h"

namespace installtest {
namespace {

namespace fs = std::filesystem;
using mendrel::encodeFileBlocks;
using Codes = std::vector<int>;

// game/<relative> becomes a link to `target` (its folders are made first).
void link(const InstallTree& tree, const std::string& relative, const std::string& target) {
    // The parent folders are made first because create_symlink makes none; the target is stored as
    // given, so a relative target resolves from the link's own folder.
    fs::create_directories(fs::path(tree.game(relative)).parent_path());
    fs::create_symlink(target, tree.game(relative));
}

// The sibling of the installation the links lead to.
std::string outside(const InstallTree& tree, const std::string& relative = "") {
    // The folder sits next to game inside the same temporary directory: for "victim.bin" the path
    // is ".../game/../outside/victim.bin", and an empty relative gives the folder itself.
    return tree.game("../outside") + (relative.empty() ? "" : "/" + relative);
}

// Each case plants one link that resolves outside game, applies a single command directly, and
// expects failure with its codes; the relative target "../../outside/ex1", placed at
// game/tvpack/ex1, resolves to that same outside folder.
TEST(InstallLinks, LinksLeadingOutAreRefused) {
    const std::string blocks = encodeFileBlocks("new content", false, false);
    const std::string data = patternBytes(128, 1);
    const std::string archive = patternBytes(512, 2);
    struct Case {
        const char* name;
        std::function<void(const InstallTree&)> plant;
        std::function<void(mendrel::MendrelWriter&)> add;
        Codes codes;
        std::string message;  // relative to the installation; empty: not checked
    } cases[] = {
        {"add onto a loose file linked out",
         [](const InstallTree& t) { link(t, "data/loose.bin", outside(t, "victim.bin")); },
         [&](auto& w) { w.fileAdd("data/loose.bin", 0, blocks); },
         {tavo::kErrLinkLeavesInstall, tavo::kErrFileAddOpen, tavo::kErrCommandF},
         "data/loose.bin"},
        {"archive data into a linked archive folder",
         [](const InstallTree& t) { link(t, "tvpack/zanth", outside(t, "zanth")); },
         [&](auto& w) { w.addData(0x0a, 0, 0, 0, data); },
         {tavo::kErrLinkLeavesInstall, tavo::kErrDataFileOpen, tavo::kErrCommandA},
         ""},
        {"release removal of a linked release folder",
         [](const InstallTree& t) { link(t, "tvpack/ex1", "../../outside/ex1"); },
         [](auto& w) { w.removeRelease("tvpack/ex1", 1); },
         {tavo::kErrLinkLeavesInstall, tavo::kErrReleaseNotDirectory, tavo::kErrCommandF},
         "tvpack/ex1"},
        {"DELD below a linked folder",
         [](const InstallTree& t) { link(t, "old", outside(t, "ex1")); },
         [](auto& w) { w.deleteDirectory("old/empty"); },
         {tavo::kErrLinkLeavesInstall},
         "old/empty"},
        {"delete through a linked folder",
         [](const InstallTree& t) { link(t, "linked", outside(t)); },
         [](auto& w) { w.fileDelete("linked/victim.bin"); },
         {tavo::kErrLinkLeavesInstall, tavo::kErrFileDelete, tavo::kErrCommandF},
         ""},
        {"add through a linked folder",
         [](const InstallTree& t) { link(t, "linked", "../outside"); },
         [&](auto& w) { w.fileAdd("linked/made/new.bin", 0, blocks); },
         {tavo::kErrLinkLeavesInstall, tavo::kErrFileAddOpen, tavo::kErrCommandF},
         ""},
        {"ADIR through a linked folder",
         [](const InstallTree& t) { link(t, "linked", outside(t)); },
         [](auto& w) { w.addDirectory("linked/made"); },
         {tavo::kErrLinkLeavesInstall},
         ""},
        {"make-directory through a linked folder",
         [](const InstallTree& t) { link(t, "linked", outside(t)); },
         [](auto& w) { w.makeDirectory("linked/made/deeper"); },
         {tavo::kErrLinkLeavesInstall, tavo::kErrCommandF},
         "linked/made/deeper"},
    };
    // A fresh tree per case, so a link or folder left by one case cannot change what the next one
    // meets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        // The outside files are written before the link is planted, and every case checks all of
        // them afterwards, not only the one its own command targets.
        tavotest::writeFile(outside(tree, "victim.bin"), "victim");
        tavotest::writeFile(outside(tree, "zanth/0a0000.win32.dat0"), archive);
        tavotest::writeFile(outside(tree, "ex1/a.dat0"), "release");
        fs::create_directories(outside(tree, "ex1/empty"));
        c.plant(tree);
        auto w = startReleaseLayoutPatch();
        c.add(w);
        const Outcome out = tree.applyDirect(tree.save(w));
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.codes, c.codes);
        if (!c.message.empty()) {
            // The message holds the full path under game of the entry that holds the link, not the
            // path the link points to.
            EXPECT_EQ(out.message, tree.game(c.message));
        }
        EXPECT_EQ(tavotest::readFile(outside(tree, "victim.bin")), "victim");
        EXPECT_TRUE(tavotest::readFile(outside(tree, "zanth/0a0000.win32.dat0")) == archive);
        EXPECT_EQ(tavotest::readFile(outside(tree, "ex1/a.dat0")), "release");
        EXPECT_TRUE(fs::is_directory(outside(tree, "ex1/empty")));
        // The add, ADIR and make-directory cases all aim at "linked/made", which through the link
        // would be outside/made; none may create it.
        EXPECT_FALSE(fs::exists(outside(tree, "made")));
    }
}

// A removal never enters a link: in a release folder it is removed itself,
// in a folder that stays it stays, and what it points to is left alone.
TEST(InstallLinks, RemovalsRemoveTheLinkNotWhatItPointsTo) {
    struct Case {
        const char* name;
        std::string link;
        std::function<void(mendrel::MendrelWriter&)> add;
        bool linkRemains;
    } cases[] = {
        {"base release removal", "data", [](auto& w) { w.removeRelease("", 0); }, false},
        {"expansion removal", "tvpack/ex1", [](auto& w) { w.removeRelease("", 1); }, false},
        {"base release keeps an expansion", "tvpack/ex1", [](auto& w) { w.removeRelease("", 0); }, true},
        {"DELD", "old", [](auto& w) { w.deleteDirectory("old"); }, false},
    };
    // Each case must succeed, and the file behind the link must survive while the link itself is
    // removed or kept as linkRemains says.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        tavotest::writeFile(outside(tree, "kept/file.bin"), "kept");
        tree.put("tvpack/zanth/keep.ver", "ver");
        // Every link points at outside/kept, which holds a file, so a removal that entered the
        // link would delete kept/file.bin, and the check on it would fail.
        link(tree, c.link, outside(tree, "kept"));
        auto w = startReleaseLayoutPatch();
        c.add(w);
        const Outcome out = tree.applyDirect(tree.save(w));
        // On failure the codes are printed, and the remaining checks of this case are skipped.
        ASSERT_TRUE(out.ok) << ::testing::PrintToString(out.codes);
        EXPECT_EQ(tree.exists(c.link), c.linkRemains);
        EXPECT_EQ(tavotest::readFile(outside(tree, "kept/file.bin")), "kept");
    }
}

// The three links resolve inside game: alias.bin beside loose.bin, tvpack/zanth to ../zanthdata,
// and shortcut to data, so each command below must act through its link.
TEST(InstallLinks, LinksThatStayInsideKeepWorking) {
    InstallTree tree;
    tree.put("data/loose.bin", "old");
    link(tree, "data/alias.bin", "loose.bin");
    const std::string archive = patternBytes(512, 3);
    tree.put("zanthdata/0a0000.win32.dat0", archive);
    link(tree, "tvpack/zanth", "../zanthdata");
    link(tree, "shortcut", "data");
    const std::string data = patternBytes(128, 4);
    auto w = startReleaseLayoutPatch();
    w.fileAdd("data/alias.bin", 0, encodeFileBlocks("through the link", false, false));
    // The fourth argument counts 128-byte units: offset 1 with 128 bytes replaces bytes 128 to
    // 255, which is what the check below rebuilds from the untouched head and tail.
    w.addData(0x0a, 0, 0, 1, data);
    w.addDirectory("shortcut/made");
    w.makeDirectory("shortcut/made/deeper");
    const Outcome out = tree.applyDirect(tree.save(w));
    ASSERT_TRUE(out.ok) << ::testing::PrintToString(out.codes);
    EXPECT_EQ(tree.read("data/loose.bin"), "through the link");
    EXPECT_TRUE(tree.read("zanthdata/0a0000.win32.dat0") ==
                archive.substr(0, 128) + data + archive.substr(256));
    // Both folders were named through shortcut, so they appear under data.
    EXPECT_TRUE(fs::is_directory(tree.game("data/made/deeper")));
}

}  // namespace
}  // namespace installtest
