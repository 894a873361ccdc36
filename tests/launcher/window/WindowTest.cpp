// The real launcher window under Xvfb with the real web view: test pages
// served over HTTPS on the deployment's web roots report what they see, and
// xdotool acts as the player.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "WindowHarness.h"
#include "core/InputFilter.h"
#include "core/LauncherDialog.h"
#include "core/StartupRule.h"

using namespace zanth;
using namespace zanth::windowtest;

namespace {

// Fragment the page's load report must contain: the bridge methods in alphabetical order as one
// run of text, so an extra or missing method fails the match.
constexpr char kMethods[] =
    R"("methods":["CancelPatch","ExecuteClient","ExecutePatch","GetType","LauncherClose","LauncherHidden","SetData","SetType"])";

// True only when an exit was seen, the process exited by itself rather than by a signal, and its
// code was 0; an empty optional counts as failure.
bool endedNormally(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Window-relative point on the screen.
std::pair<int, int> at(const Geometry& g, int x, int y) { return {g.x + x, g.y + y}; }

// Moves the pointer, then clicks `repeat` times 80 ms apart; in xdotool numbering "1" is left, "3"
// right and "8" the back button, and a repeat of 2 makes a double click.
void click(std::pair<int, int> point, const std::string& button = "1", int repeat = 1) {
    runTool({"xdotool", "mousemove", std::to_string(point.first), std::to_string(point.second), "click",
             "--repeat", std::to_string(repeat), "--delay", "80", button});
}

}  // namespace

TEST(LauncherWindow, ShowsThePageRootWithItsBridge) {
    TestPages pages;
    pages.setRoot("root.html", "token");
    LauncherRun launcher;
    launcher.start();
    // Waits for one load report holding all four fragments; the launcher trace is printed only if
    // the wait fails.
    ASSERT_TRUE(pages.waitFor({R"("event":"load")", R"("type":5)", kMethods, R"("handler":"undefined")"}))
        << launcher.trace();
    // SetType(3) makes the login type 1; two clicks (one on a child of the button) ask once.
    ASSERT_TRUE(pages.waitFor({R"("name":"GetToken","arg":"1","args":1)"}));
    // Gives any second GetToken time to arrive before counting, so a duplicate request would be
    // caught.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pages.count({R"("name":"GetToken")"}), 1);

    const std::string window = launcher.window();
    ASSERT_FALSE(window.empty());
    // xdotool ends the printed name with a newline, hence the "\n" in the expected title.
    EXPECT_EQ(runTool({"xdotool", "getwindowname", window}).value_or(""),
              "ZANTH - KOREA LAUNCHER 2016.01.28.0000.0001\n");
    const std::optional<Geometry> g = windowGeometry(window);
    ASSERT_TRUE(g);
    // 1100 x 680, centred on the 1280 x 800 screen, without a frame.
    EXPECT_EQ(g->x, 90);
    EXPECT_EQ(g->y, 60);
    screenshot("launcher-test-page");
    EXPECT_TRUE(launcher.running());
}

TEST(LauncherWindow, KeysAndMouseAreFilteredAndTheTopBandDrags) {
    TestPages pages;
    LauncherRun launcher;
    launcher.start();
    ASSERT_TRUE(pages.waitFor({R"("event":"load")"}));
    const std::string window = launcher.window();
    ASSERT_FALSE(window.empty());

    // Escape goes last, so once its report arrives every earlier key has either reached the page
    // or been dropped.
    launcher.keys({"a", "F12", "alt+x", "Return", "Escape"});
    ASSERT_TRUE(pages.waitFor({R"("key":"Escape")"}));
    launcher.keys({"Menu"});
    // The Menu key raises a message box; it is answered before "b" so that the next key reaches
    // the page.
    ASSERT_TRUE(launcher.waitForTrace(kMenuKeyText));
    launcher.answerBox();
    launcher.keys({"b"});
    ASSERT_TRUE(pages.waitFor({R"("key":"b")"}));
    // The F12 key, the x of alt+x, Alt itself and both menu keys must never reach the page, while
    // the plain "a" arrives exactly once.
    for (const char* key : {"F12", "x", "Alt", "Menu", "ContextMenu"})
        EXPECT_EQ(pages.count({std::string(R"("key":")") + key + "\""}), 0) << key;
    EXPECT_EQ(pages.count({R"("key":"a")"}), 1);
    EXPECT_TRUE(launcher.running());  // Enter and Escape never close the window

    const Geometry g = windowGeometry(window).value();
    click(at(g, 500, 400), "3");
    click(at(g, 500, 400), "1", 2);  // a double click: its second press is swallowed
    // The pause keeps the next single click from joining the double click.
    std::this_thread::sleep_for(1s);
    click(at(g, 500, 400), "1");
    ASSERT_TRUE(pages.waitFor({R"("event":"click")"}));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(pages.count({R"("event":"contextmenu")"}), 0);
    EXPECT_EQ(pages.count({R"("event":"mousedown","button":2)"}), 0);
    EXPECT_EQ(pages.count({R"("event":"dblclick")"}), 0);
    // The first press of the double click and the later single click give two clicks, both with
    // detail 1, which shows the second press never counted.
    EXPECT_EQ(pages.count({R"("event":"click","detail":1)"}), 2);
    EXPECT_EQ(pages.count({R"("event":"click")"}), 2);

    // The mouse's back button does not take the view back to the waiting page.
    click(at(g, 500, 400), "8");
    std::this_thread::sleep_for(500ms);
    // Still one load: the back button did not navigate.
    EXPECT_EQ(pages.count({R"("event":"load")"}), 1);

    // A drag by the top band moves the window; the page still gets the press.
    const auto [x, y] = at(g, 600, 18);
    // Press, move by (30, 20) and then (60, 40) with 0.2 s between steps, and release, so the
    // window should end 60 px right and 40 px down.
    runTool({"xdotool",
             "mousemove",
             std::to_string(x),
             std::to_string(y),
             "mousedown",
             "1",
             "sleep",
             "0.2",
             "mousemove",
             std::to_string(x + 30),
             std::to_string(y + 20),
             "sleep",
             "0.2",
             "mousemove",
             std::to_string(x + 60),
             std::to_string(y + 40),
             "sleep",
             "0.2",
             "mouseup",
             "1"});
    std::this_thread::sleep_for(300ms);
    const Geometry moved = windowGeometry(window).value();
    EXPECT_EQ(moved.x, g.x + 60);
    EXPECT_EQ(moved.y, g.y + 40);
    // Three left presses so far: the double click's first press, the single click and the drag's
    // press; the right and back buttons are not button 0.
    EXPECT_EQ(pages.count({R"("event":"mousedown","button":0)"}), 3);

    // Alt+F4 asks first: No keeps the launcher, Yes closes it.
    launcher.keys({"alt+F4"});
    ASSERT_TRUE(launcher.waitForTrace(kCloseQuestionText));
    // Escape answers No, so the launcher must still run half a second later.
    launcher.answerBox("Escape");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(launcher.running());
    launcher.keys({"alt+F4"});
    std::this_thread::sleep_for(300ms);
    // No trace wait here: 300 ms is given for the box to appear, then Return answers Yes and the
    // launcher must exit with code 0.
    launcher.answerBox("Return");
    EXPECT_TRUE(endedNormally(launcher.waitExit()));
}

TEST(LauncherWindow, FramesAndPagesOfAnotherOriginGetNoBridge) {
    TestPages pages;
    pages.setRoot("root.html", "frame");
    LauncherRun launcher;
    launcher.start();
    // A frame inside the page root must see no external object and be blocked from reaching the
    // top document.
    ASSERT_TRUE(pages.waitFor({R"("event":"frame","external":"undefined","top":"blocked")"}))
        << launcher.trace();

    pages.setRoot("root.html", "foreign");
    LauncherRun second;  // a fresh launcher (it ends the first) whose page root moves on to another origin
    second.start();
    ASSERT_TRUE(pages.waitFor({R"("event":"foreign","external":"undefined","handler":"undefined")"}))
        << second.trace();
    std::this_thread::sleep_for(1s);
    // The forged ExecutePatch started no update run: no download folder was made.
    EXPECT_FALSE(std::filesystem::exists(launcher.documents() + "/My Games"));
    EXPECT_FALSE(std::filesystem::exists(second.documents() + "/My Games"));
    EXPECT_TRUE(second.running());
}

TEST(LauncherWindow, UpdateRunTextsArriveAsTextAndTheRunEndsForThePage) {
    TestPages pages;
    pages.setRoot("root.html", "patch");
    LauncherRun launcher;
    // A version text that would break script text or markup.
    tavotest::writeFile(launcher.gameFolder() + "/zanthgame.ver", R"(2016"'\<b>x</b>)");
    launcher.start();
    // The page shows the file's bytes unchanged after the fixed prefix, quote, apostrophe,
    // backslash and tags included, so the text was passed as text.
    ASSERT_TRUE(pages.waitFor({R"("id":"nowVersion","text":"현재 버전: 2016\"'\\<b>x</b>")"}))
        << launcher.trace();
    // Starting the run has already created the download folder under the player's documents.
    EXPECT_TRUE(
        std::filesystem::is_directory(launcher.documents() + "/My Games/ZANTH - KOREA/pomble_download"));
    // Nobody answers the version check: the error text, then PatchCancel.
    ASSERT_TRUE(launcher.waitForTrace("게임 클라이언트 패치에 문제가 발생하였습니다.")) << launcher.trace();
    launcher.answerBox();
    // After the box is answered, the page receives PatchCancel with an empty argument.
    EXPECT_TRUE(pages.waitFor({R"("name":"PatchCancel","arg":"")"}));
}

TEST(LauncherWindow, PageRootWithoutTheGameNameCloses) {
    TestPages pages;
    pages.setRoot("nameless.html");
    LauncherRun launcher;
    launcher.start();
    // A root page lacking the game name is treated as a failed web server: a box, then a normal
    // exit once answered.
    ASSERT_TRUE(launcher.waitForTrace(kWebServerFailureText)) << launcher.trace();
    launcher.answerBox();
    EXPECT_TRUE(endedNormally(launcher.waitExit()));
}

TEST(LauncherWindow, PageRootWithAnUntrustedCertificateCloses) {
    TestPages pages(TestPages::Certificate::Untrusted);
    LauncherRun launcher;
    launcher.start();
    ASSERT_TRUE(launcher.waitForTrace(kWebServerFailureText)) << launcher.trace();
    // The page never loads, because the certificate is refused before any content is shown.
    EXPECT_EQ(pages.count({R"("event":"load")"}), 0);
    launcher.answerBox();
    EXPECT_TRUE(endedNormally(launcher.waitExit()));
}

TEST(LauncherWindow, WaitingPageShowsUntilThePageArrivesAndItsCloseButtonWorks) {
    TestPages pages;
    // The page root does not answer, so the launcher keeps its built-in waiting page.
    pages.holdRoot();
    LauncherRun launcher;
    launcher.start();
    const std::string window = launcher.window();
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(1500ms);
    screenshot("launcher-waiting-page");
    const Geometry g = windowGeometry(window).value();
    // 23 px in from the 1100 px wide window's right edge, 18 px down, where the waiting page's
    // close button sits.
    click(at(g, 1100 - 23, 18));  // "btnCloseLauncher"
    ASSERT_TRUE(launcher.waitForTrace(kCloseQuestionText)) << launcher.trace();
    launcher.answerBox("Return");
    EXPECT_TRUE(endedNormally(launcher.waitExit()));
}

TEST(LauncherStartup, RefusesAStartNotFromItsParentOrWithoutFourArguments) {
    // One run with a parent process other than this test, one with three arguments instead of
    // four; both must show the standalone text and exit with code 0.
    for (const bool wrongParent : {true, false}) {
        SCOPED_TRACE(wrongParent);
        LauncherRun launcher;
        LauncherRun::Options options;
        if (wrongParent)
            options.parent = getpid() + 1;
        else
            options.argumentCount = 3;
        launcher.start(options);
        ASSERT_TRUE(launcher.waitForTrace(kStandaloneStartText)) << launcher.trace();
        launcher.answerBox();
        EXPECT_TRUE(endedNormally(launcher.waitExit()));
    }
}

TEST(LauncherStartup, ASecondLauncherEndsTheFirst) {
    TestPages pages;
    LauncherRun first, second;
    first.start();
    ASSERT_TRUE(pages.waitFor({R"("event":"load")"}));
    second.start();
    // The first launcher must end within 15 s, killed by SIGKILL rather than exiting by itself.
    const std::optional<int> status = first.waitExit(15s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    EXPECT_TRUE(pages.waitFor({R"("event":"load")"}) && pages.count({R"("event":"load")"}) >= 1);
    std::this_thread::sleep_for(500ms);
    // Half a second later the second launcher, which has loaded its page, is still running.
    EXPECT_TRUE(second.running());
}
