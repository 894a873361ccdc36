// The game's configuration file: the screen mode read into the page's check
// box and written on each click, the file created from its template, and
// every other byte of an existing file kept.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "TestLauncher.h"

using namespace zanth;
using zanth::testing::TestLauncher;

namespace {

// The template text before and after the ScreenMode line, with CRLF line ends.
const std::string kTemplateBefore =
    "\r\n<ZANTH Config "
    "File>\r\n\r\n<Version>\r\nGuidVersion\t538050324\r\nConfigVersion\t2\r\nLanguage\t6\r\n"
    "\r\n<Display Settings>\r\n";
const std::string kTemplateAfter = "\r\n\r\n<Cutscene Settings>\r\nCutsceneMovieOpening\t1\r\n";

// Creates the game's Documents folder, which the launcher itself never does, so the config file
// can be written.
struct ConfigLauncher : TestLauncher {
    ConfigLauncher() { std::filesystem::create_directories(gameDocuments()); }
    std::string config() const { return gameDocuments() + "/ZANTH.cfg"; }
};

}  // namespace

// Checked writes ScreenMode 2 and unchecked writes 0. The first click creates the file from the
// template, and the second rewrites only that line. Unchecking also sets checkBoxState to 0.
TEST(ConfigFile, MissingFileIsCreatedFromTheTemplateAndThenRewritten) {
    ConfigLauncher launcher;
    launcher.actions().onFullScreenModeClicked(true);
    EXPECT_EQ(tavotest::readFile(launcher.config()), kTemplateBefore + "ScreenMode\t2" + kTemplateAfter);
    launcher.actions().onFullScreenModeClicked(false);
    EXPECT_EQ(tavotest::readFile(launcher.config()), kTemplateBefore + "ScreenMode\t0" + kTemplateAfter);
    EXPECT_EQ(launcher.state.checkBoxState, 0);
    EXPECT_TRUE(launcher.view.messages.empty());
}

// Only a ScreenMode line inside <Display Settings>, before the next section, is rewritten. The
// whole line, spaces and tabs included, is replaced, and the file's own line ends are kept.
// Without such a line the file stays byte for byte, and an existing empty file is not filled from
// the template.
TEST(ConfigFile, WriteReplacesTheWholeLineAndKeepsEveryOtherByte) {
    const std::string head =
        "\r\n<ZANTH Config File>\r\n<Sound Settings>\r\nVolume\t80\r\n<Display Settings>\r\n";
    const std::string tail = "\r\nWidth\t1920\r\n\r\n<Cutscene Settings>\r\nCutsceneMovieOpening\t1\r\n";
    struct Case {
        const char* name;
        std::string before;
        bool checked;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"longer old value", head + "ScreenMode\t10" + tail, true, head + "ScreenMode\t2" + tail},
        {"empty old value", head + "ScreenMode\t" + tail, false, head + "ScreenMode\t0" + tail},
        {"white space around", head + "  ScreenMode\t1 \t" + tail, false, head + "ScreenMode\t0" + tail},
        {"line feeds only", "<Display Settings>\nScreenMode\t1\nWidth\t800\n", false,
         "<Display Settings>\nScreenMode\t0\nWidth\t800\n"},
        {"last line without break", "<Display Settings>\r\nScreenMode\t0", true,
         "<Display Settings>\r\nScreenMode\t2"},
        {"only in another section", "<Video>\r\nScreenMode\t0\r\n<Display Settings>\r\nWidth\t800\r\n", true,
         "<Video>\r\nScreenMode\t0\r\n<Display Settings>\r\nWidth\t800\r\n"},
        {"after the next section", "<Display Settings>\r\n<Video>\r\nScreenMode\t0\r\n", true,
         "<Display Settings>\r\n<Video>\r\nScreenMode\t0\r\n"},
        {"no display section", "<Version>\r\nScreenMode\t0\r\n", true, "<Version>\r\nScreenMode\t0\r\n"},
        {"empty file", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigLauncher launcher;
        tavotest::writeFile(launcher.config(), c.before);
        launcher.actions().onFullScreenModeClicked(c.checked);
        EXPECT_EQ(tavotest::readFile(launcher.config()), c.after);
        EXPECT_TRUE(launcher.view.messages.empty());
    }
}

// A ScreenMode of 1 or 2 checks the box, and text after the number is ignored. Zero or a negative
// value leaves the state as it was. No line in the display section unchecks the box and records 0.
// With no file nothing changes, yet the view still gets one update for cbFullScreenMode.
TEST(ConfigFile, ReadSetsTheCheckBoxFromTheScreenMode) {
    struct Case {
        const char* name;
        const char* content;  // null: no file
        int stateBefore;
        int stateAfter;
        int screenMode;
    };
    const Case cases[] = {
        {"one", "<Display Settings>\r\nScreenMode\t1\r\n", 0, 1, 1},
        {"two with text after", "<Display Settings>\r\n\tScreenMode\t2 windowed\r\n", 0, 1, 2},
        {"zero keeps the state", "<Display Settings>\r\nScreenMode\t0\r\n", 1, 1, 0},
        {"negative keeps the state", "<Display Settings>\r\nScreenMode\t-1\r\n", 0, 0, -1},
        {"no line unchecks", "<Display Settings>\r\nWidth\t800\r\n<Video>\r\nScreenMode\t2\r\n", 1, 0, 0},
        {"no file changes nothing", nullptr, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigLauncher launcher;
        if (c.content != nullptr) tavotest::writeFile(launcher.config(), c.content);
        launcher.state.checkBoxState = c.stateBefore;
        launcher.actions().onPageRootLoaded();
        EXPECT_EQ(launcher.state.checkBoxState, c.stateAfter);
        EXPECT_EQ(launcher.state.screenMode, c.screenMode);
        EXPECT_EQ(launcher.view.checkedStates,
                  (std::vector<std::pair<std::string, bool>>{{"cbFullScreenMode", c.stateAfter == 1}}));
    }
}

// Without the game's Documents folder, neither a click nor a page load creates it, and no message
// is shown.
TEST(ConfigFile, FolderIsNeverCreated) {
    TestLauncher launcher;
    launcher.actions().onFullScreenModeClicked(true);
    launcher.actions().onPageRootLoaded();
    EXPECT_FALSE(tavotest::pathExists(launcher.documents()));
    EXPECT_TRUE(launcher.view.messages.empty());
}

// A folder standing at the config path opens but cannot be read, giving exception cause 5 in a
// message box with no owner.
TEST(ConfigFile, FileErrorsShowTheirCauseInAnOwnerlessBox) {
    ConfigLauncher launcher;
    std::filesystem::create_directories(launcher.config());  // opens, but cannot be read
    launcher.actions().onPageRootLoaded();
    ASSERT_EQ(launcher.view.messages.size(), 1u);
    EXPECT_EQ(launcher.view.messages[0].text,
              "'ZANTH.cfg' 파일의 설정 가져오기 실패.\n[CStdioFile exception = 5]");
    EXPECT_EQ(launcher.view.messages[0].options.title, "설정 파일 오류");
    EXPECT_TRUE(launcher.view.messages[0].options.ownerless);
    std::filesystem::remove(launcher.config());

    // A file-size limit below the template's size makes its write fail.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    launcher.actions().onFullScreenModeClicked(true);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedSignal);
    ASSERT_EQ(launcher.view.messages.size(), 2u);
    EXPECT_EQ(launcher.view.messages[1].text,
              "'ZANTH.cfg' 파일의 설정 변경 실패.\n[CStdioFile exception = 1]");
    EXPECT_EQ(launcher.view.messages[1].options.title, "설정 파일 오류");
    // No half-written file is left to be taken for the game's own.
    EXPECT_FALSE(tavotest::pathExists(launcher.config()));
}
