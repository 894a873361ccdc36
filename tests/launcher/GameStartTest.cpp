// The game start: the token request, the reset option and the start of the
// game program with its words, after which the launcher closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "StartedProgram.h"
#include "TestLauncher.h"
#include "core/Environment.h"

using namespace zanth;
using zanth::testing::installRecorder;
using zanth::testing::recordedWords;
using zanth::testing::RecordingView;
using zanth::testing::TestLauncher;
using PageCall = RecordingView::PageCall;

TEST(TokenRequest, OneRequestIsOutstandingWithTheLoginType) {
    // Clicking start twice must give a single GetToken page call, because the first click leaves
    // getTokenPending set and the second click is ignored while it stays set.
    for (int loginType : {0, 1}) {
        // Both login types 0 and 1 are tried, so the call's argument is shown to be
        // state.loginType written as text rather than a fixed value.
        SCOPED_TRACE(loginType);
        TestLauncher launcher;
        launcher.state.loginType = loginType;
        launcher.actions().onGameStartClicked();
        launcher.actions().onGameStartClicked();
        EXPECT_EQ(launcher.view.pageCalls, (std::vector<PageCall>{{"GetToken", std::to_string(loginType)}}));
        EXPECT_TRUE(launcher.state.getTokenPending);
    }
}

// When callPageFunction answers false, the pending flag must be cleared again, or every later
// click would be ignored as if a request were still outstanding.
TEST(TokenRequest, PageThatCannotBeCalledLetsTheButtonWorkAgain) {
    TestLauncher launcher;
    launcher.view.pageAvailable = false;
    launcher.actions().onGameStartClicked();
    EXPECT_FALSE(launcher.state.getTokenPending);
    launcher.view.pageAvailable = true;
    // Only this second click is recorded, because the recording view keeps no entry for a call it
    // refused.
    launcher.actions().onGameStartClicked();
    EXPECT_EQ(launcher.view.pageCalls, (std::vector<PageCall>{{"GetToken", "0"}}));
}

// Choosing the reset twice keeps resetConfig at 1 and repeats the same notice, while cancelling
// reports something only after a choice was made.
TEST(ResetOption, ChoosingAndCancellingTellTheUser) {
    TestLauncher launcher;
    launcher.actions().onCancelResetConfigClicked();  // nothing chosen: nothing to cancel
    EXPECT_TRUE(launcher.view.messages.empty());
    launcher.actions().onResetConfigClicked();
    launcher.actions().onResetConfigClicked();
    EXPECT_EQ(launcher.state.resetConfig, 1);
    launcher.actions().onCancelResetConfigClicked();
    EXPECT_EQ(launcher.state.resetConfig, 0);

    std::vector<std::string> texts;
    for (const RecordingView::Message& m : launcher.view.messages) {
        texts.push_back(m.text);
        EXPECT_EQ(m.icon, MessageIcon::Information);
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{"초기화 설정을 완료하였습니다.", "초기화 설정을 완료하였습니다.",
                                        "초기화 설정을 취소 하였습니다."}));
    // All four clicks close the "Reset" layer, including the first cancel that showed no message,
    // so there are four LayerClose calls for three messages.
    EXPECT_EQ(launcher.view.pageCalls, std::vector<PageCall>(4, PageCall{"LayerClose", "Reset"}));
}

// A null token counts as a failed authentication: the launcher shows a warning and ends its dialog
// with kDialogClosed without starting any program.
TEST(GameStart, NullTokenWarnsAndCloses) {
    TestLauncher launcher;
    launcher.actions().executeClient(std::nullopt);
    ASSERT_EQ(launcher.view.messages.size(), 1u);
    EXPECT_EQ(launcher.view.messages[0].text,
              "게임 클라이언트를 실행할 수 없습니다.\n에러: 인증 결과에 문제가 있습니다.");
    EXPECT_EQ(launcher.view.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(launcher.view.endedWith, std::vector<int>{kDialogClosed});
}

TEST(GameStart, GameReceivesItsWordsSeparatelyAndTheLauncherCloses) {
    struct Case {
        const char* type;
        bool variant;  // of the last update run
        const char* gameFolder;
        bool reset;
        const char* token;
    };
    // The second token holds spaces, quotes, a dollar sign and a semicolon. The recorder separates
    // words with NUL bytes, so an unchanged single word shows the program gets its arguments
    // without a shell.
    const Case cases[] = {
        {"1", false, "game", false, "ABC"},
        {"2", true, "game_hdash_type", true, "A B \"C\" $HOME;x"},  // nothing is split or interpreted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TestLauncher launcher(c.type);
        launcher.state.environment.selectEndpoints(c.variant);
        // The game folder differs per case ("game" for type 1, "game_hdash_type" for type 2 with
        // the variant), and the recorder is placed where the launcher looks for the game.
        const std::string program = launcher.dir / (std::string(c.gameFolder) + "/zanth.exe");
        const std::string record = launcher.dir / "argv";
        installRecorder(program, record);
        if (c.reset) launcher.actions().onResetConfigClicked();
        // This stands in for the outstanding token request that executeClient answers.
        launcher.state.getTokenPending = true;

        launcher.actions().executeClient(std::string(c.token));
        const EnvironmentRow& row = environmentRow(std::atoi(c.type), c.variant);
        EXPECT_EQ(
            recordedWords(record),
            (std::vector<std::string>{
                program, std::string("DEV.LobbyHost01=") + row.lobbyHost, "DEV.LobbyPort01=54994",
                std::string("DEV.GMServerHost=") + row.gmServerHost, std::string("DEV.TestSID=") + c.token,
                c.reset ? "SYS.resetConfig=1" : "SYS.resetConfig=0"}));
        EXPECT_EQ(launcher.state.token, c.token);
        EXPECT_EQ(launcher.view.endedWith, std::vector<int>{kDialogClosed});
    }
}

// For each way the start can fail, the launcher must stay open and show no message. It must also
// clear both getTokenPending and updateRunning, so a later click sends a second GetToken.
TEST(GameStart, ProgramThatCannotStartLeavesTheLauncherOpenAndStartWorkingAgain) {
    struct Case {
        const char* name;
        std::function<void(const std::string& program)> arrange;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}},
        {"not executable",
         [](const std::string& program) {
             // The file is a valid script, but it is left without any execute permission.
             tavotest::writeFile(program, "#!/bin/sh\nexit 0\n");
             std::filesystem::permissions(
                 program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
         }},
        {"a folder", [](const std::string& program) { std::filesystem::create_directories(program); }},
        {"executable of no known format",
         [](const std::string& program) {
             // The explicit length 12 is the 0x7f byte plus the eleven characters after it, so the
             // file is executable but of no format the system can run.
             tavotest::writeFile(program, std::string("\x7f"
                                                      "ELF garbage",
                                                      12));
             std::filesystem::permissions(program, std::filesystem::perms::owner_all);
         }},
        {"Windows program without wine",
         [](const std::string& program) { tavotest::writeFile(program, "MZ\x90\x00 windows program"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLauncher launcher("0");
        // PATH is saved and then pointed at an empty folder, so no wine can be found. It is
        // restored right after the call so later tests see the original search path.
        const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (launcher.dir / "empty-bin").c_str(), 1);
        c.arrange(launcher.dir / "game/zanth.exe");
        launcher.actions().onGameStartClicked();
        // Setting updateRunning here shows that a failed start clears it as well.
        launcher.state.updateRunning = true;

        launcher.actions().executeClient(std::string("TOKEN"));
        setenv("PATH", savedPath.c_str(), 1);
        EXPECT_TRUE(launcher.view.endedWith.empty());
        EXPECT_TRUE(launcher.view.messages.empty());
        EXPECT_FALSE(launcher.state.getTokenPending);
        EXPECT_FALSE(launcher.state.updateRunning);
        launcher.actions().onGameStartClicked();
        EXPECT_EQ(launcher.view.pageCalls, std::vector<PageCall>(2, PageCall{"GetToken", "0"}));
    }
}

// For a file starting with "MZ", wine is found through PATH and started with the program as its
// first argument. The leading /nonexistent entry shows that folders without wine are passed over.
TEST(GameStart, WindowsProgramStartsThroughWineFromPath) {
    TestLauncher launcher("0");
    const std::string program = launcher.dir / "game/zanth.exe";
    tavotest::writeFile(program, "MZ\x90\x00 windows program");
    const std::string wine = launcher.dir / "bin/wine";
    const std::string record = launcher.dir / "argv";
    installRecorder(wine, record);
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ("/nonexistent:" + (launcher.dir / "bin") + ":" + savedPath).c_str(), 1);

    launcher.actions().executeClient(std::string("TOKEN"));
    setenv("PATH", savedPath.c_str(), 1);
    const std::vector<std::string> words = recordedWords(record);
    // The seven words are wine, the program, then the launcher's five words, so the token lands at
    // index 5.
    ASSERT_EQ(words.size(), 7u);
    EXPECT_EQ(words[0], wine);
    EXPECT_EQ(words[1], program);
    EXPECT_EQ(words[5], "DEV.TestSID=TOKEN");
    EXPECT_EQ(launcher.view.endedWith, std::vector<int>{kDialogClosed});
}
