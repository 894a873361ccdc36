// Whole update runs from the page's ExecutePatch to the run's ending, through
// the real patch library against a version-check server on loopback (the
// launcher sends the version check to port 80, so these need root).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "TestLauncher.h"
#include "core/LauncherClose.h"
#include "core/RunTexts.h"
#include "platform/SharedNames.h"
#include "support/LoopbackHttpServer.h"

using namespace zanth;
using tavotest::LoopbackHttpServer;
using tavotest::ReceivedRequest;
using tavotest::ServerConnection;
using zanth::testing::TestLauncher;

namespace {

// The version written to the game folder's version file before each run. The first request of a
// run must ask for it, and when the server answers Newest the page shows it back as both the
// current and the patch version.
constexpr char kInstalledVersion[] = "2016.01.01.0000.0007";

// How the loopback server answers every version check. UnknownVersion replies 404, Newest replies
// 200 with a unique-id header, and Never holds the connection without answering, so the run stays
// inside its check.
enum class Answer { UnknownVersion, Newest, Never };

// Starts a plain-HTTP server on the given loopback address and port 80 that answers every request
// with the one fixed answer. Each test passes its own 127.0.0.x address, and the launcher is
// pointed at that same address through endpointsAt.
std::unique_ptr<LoopbackHttpServer> versionCheckServer(const char* address, Answer answer) {
    return std::make_unique<LoopbackHttpServer>(
        [answer](const ReceivedRequest&, ServerConnection& c) {
            switch (answer) {
                case Answer::UnknownVersion:
                    return c.respond(404, "Not Found", {{"X-Patch-Module", "Mendrel"}}, "");
                case Answer::Newest:
                    return c.respond(200, "OK",
                                     {{"X-Patch-Module", "Mendrel"}, {tavo::kUniqueIdHeader, "u-1"}}, "");
                case Answer::Never:
                    return c.hold();
            }
        },
        LoopbackHttpServer::Tls::Off, address, 80);
}

// The launcher's endpoint override naming the test server.
std::string endpointsAt(const char* address) {
    return std::string(R"({"LOBBY_HOST":"lobby.test","LOBBY_PORT":"54994","GMSERVER_HOST":"gm.test",)") +
           R"("GAME_VERSION_CHECK_SERVER":")" + address + R"(","REPOSITORY":"brinq_release_ko_game"})";
}

// A test launcher of the given type that is aimed at the loopback server and loads the real patch
// library. It writes kInstalledVersion into gameFolder's version file first, so the run's first
// check asks for that version.
struct RunLauncher : TestLauncher {
    RunLauncher(const char* type, const char* address, const char* gameFolder)
        : TestLauncher(type, endpointsAt(address).c_str()) {
        settings.libraryPath = TAVOPATCH_LIBRARY;
        tavotest::writeFile(dir / (std::string(gameFolder) + "/zanthgame.ver"), kInstalledVersion);
    }
};

// Matches the version only as a whole path segment, for example "/2016.01.01.0000.0007/" somewhere
// in the request target.
bool asksFor(const ReceivedRequest& request, const std::string& version) {
    return request.target.find("/" + version + "/") != std::string::npos;
}

// Skips rather than fails when the user is not root. It expands to a bare if statement, so it must
// stand alone at the start of a test body.
#define REQUIRE_PORT_80() \
    if (geteuid() != 0) GTEST_SKIP() << "the version check goes to port 80: needs root"

}  // namespace

// Types 1 and 2 answer a 404 with up to three restarts from the base version and then show the
// failure. Type 0 shows the failure at once.
TEST(UpdateRun, UnknownVersionRestartsFromTheBaseVersionAtMostThreeTimes) {
    REQUIRE_PORT_80();
    struct Case {
        const char* type;
        const char* address;
        const char* gameFolder;
        int restarts;
    };
    const Case cases[] = {
        {"1", "127.0.0.141", "game", 3},
        {"2", "127.0.0.142", "game_h_type", 3},
        {"0", "127.0.0.143", "game", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto server = versionCheckServer(c.address, Answer::UnknownVersion);
        RunLauncher launcher(c.type, c.address, c.gameFolder);
        // Starts the run from the page, then plays each of the c.restarts rounds by waiting for
        // the delayed restart task and running it by hand.
        launcher.actions().executePatch(false);
        for (int restart = 1; restart <= c.restarts; ++restart) {
            // Before a restart, the 404 must leave exactly a one-second later task, with no
            // message box, no PatchCancel and the manager already dropped.
            ASSERT_TRUE(launcher.pumpUntil([&] { return !launcher.view.later.empty(); })) << restart;
            EXPECT_EQ(launcher.view.later[0].delay, std::chrono::milliseconds(1000));
            EXPECT_TRUE(launcher.view.messages.empty());
            EXPECT_FALSE(launcher.called("PatchCancel"));
            EXPECT_EQ(launcher.state.patchManager, nullptr);
            launcher.view.runLaterTasks();
            // The restarted run works from the base version, and the page shows that as the
            // current version.
            EXPECT_EQ(launcher.view.lastText("nowVersion"), "현재 버전: 2012.01.01.0000.0000");
        }
        // Once no restarts remain (at once for type 0), the 404 ends the run. The result is an
        // error box that starts with the failure text and carries the [404] code, plus PatchCancel
        // and no pending task.
        ASSERT_TRUE(launcher.pumpUntil([&] { return !launcher.view.messages.empty(); }));
        const std::string shown = launcher.view.messages[0].text;
        EXPECT_EQ(shown.rfind(std::string(kPatchFailureText) + "\n 에러코드: ", 0), 0u) << shown;
        EXPECT_NE(shown.find("[404]"), std::string::npos) << shown;
        EXPECT_EQ(launcher.view.messages[0].icon, MessageIcon::Error);
        EXPECT_TRUE(launcher.called("PatchCancel"));
        EXPECT_TRUE(launcher.view.later.empty());
        EXPECT_EQ(launcher.state.patchManager, nullptr);

        const std::vector<ReceivedRequest> requests = server->requests();
        // One request per run: the first asks for the installed version and each restart asks for
        // the base version. For example, 3 restarts give 4 requests.
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.restarts + 1));
        EXPECT_TRUE(asksFor(requests[0], kInstalledVersion)) << requests[0].target;
        for (std::size_t i = 1; i < requests.size(); ++i)
            EXPECT_TRUE(asksFor(requests[i], kBaseVersion)) << requests[i].target;

        // Type 0 never restarts, so the check on a new series only applies to the restarting
        // types.
        if (c.restarts == 0) continue;
        // The failure shown ended the series: the next run may restart again.
        launcher.actions().executePatch(false);
        // A fresh run must again schedule a restart, showing that the count of three was reset.
        // The earlier box stays the only one.
        EXPECT_TRUE(launcher.pumpUntil([&] { return !launcher.view.later.empty(); }));
        EXPECT_EQ(launcher.view.messages.size(), 1u);
    }
}

TEST(UpdateRun, NewestVersionEndsWithTheGameStartInThePage) {
    REQUIRE_PORT_80();
    auto server = versionCheckServer("127.0.0.144", Answer::Newest);
    RunLauncher launcher("0", "127.0.0.144", "game");
    // Set before executePatch(true) to check that starting a run clears the pending token and
    // marks the run as running at once, before any pumping.
    launcher.state.getTokenPending = true;
    launcher.actions().executePatch(true);
    EXPECT_FALSE(launcher.state.getTokenPending);
    EXPECT_TRUE(launcher.state.updateRunning);
    // The 200 answer lets the run reach its end, which the page sees as GameStart.
    ASSERT_TRUE(launcher.pumpUntil([&] { return launcher.called("GameStart"); }));

    EXPECT_EQ(launcher.view.lastText("nowVersion"), std::string("현재 버전: ") + kInstalledVersion);
    EXPECT_EQ(launcher.view.lastText("patchVersion1"), std::string("패치 버전: ") + kInstalledVersion);
    EXPECT_EQ(launcher.view.lastText("patchVersion2"), std::string("패치 버전: ") + kInstalledVersion);
    EXPECT_EQ(launcher.view.lastText("downloadInfo"), "다운로드 준비 중 ...");
    // The run must end with the Patch layer closed and then GameStart, in that order, as the last
    // two page calls.
    ASSERT_GE(launcher.view.pageCalls.size(), 2u);
    const auto last = launcher.view.pageCalls.end();
    EXPECT_EQ(*(last - 2), (zanth::testing::RecordingView::PageCall{"LayerClose", "Patch"}));
    EXPECT_EQ(*(last - 1), (zanth::testing::RecordingView::PageCall{"GameStart", ""}));
    EXPECT_TRUE(launcher.view.messages.empty());
    EXPECT_EQ(launcher.state.patchManager, nullptr);
    // The variant's download folder was made for the run.
    EXPECT_TRUE(std::filesystem::is_directory(launcher.gameDocuments() + "/brevani_download"));
    EXPECT_TRUE(launcher.state.environment.variant());
}

TEST(UpdateRun, CancelAndCloseStopARunningRunAndWaitForIt) {
    REQUIRE_PORT_80();
    // The server never answers, so the run's thread is still blocked in the version check when the
    // cancel and the close reach it.
    auto server = versionCheckServer("127.0.0.145", Answer::Never);
    RunLauncher launcher("1", "127.0.0.145", "game");
    launcher.actions().executePatch(false);
    ASSERT_TRUE(server->waitForRequests(1, 10000));

    // A second ExecutePatch while the run is active is refused.
    const TavoPatchManager* running = launcher.state.patchManager.get();
    launcher.actions().executePatch(false);
    EXPECT_EQ(launcher.state.patchManager.get(), running);

    launcher.actions().cancelPatch();  // returns once the thread has ended
    EXPECT_FALSE(launcher.state.updateRunning);
    // PatchCancel arrives through the message pump after cancelPatch returns. The run ends with no
    // box and with no second request.
    ASSERT_TRUE(launcher.pumpUntil([&] { return launcher.called("PatchCancel"); }));
    EXPECT_EQ(launcher.state.patchManager, nullptr);
    EXPECT_TRUE(launcher.view.messages.empty());
    EXPECT_EQ(server->requests().size(), 1u);

    // The close sequence does the same for a run the page did not cancel.
    launcher.view.pageCalls.clear();
    launcher.actions().executePatch(false);
    ASSERT_TRUE(server->waitForRequests(2, 10000));
    // Closes while a second run is blocked in its check. The close drops the manager and ends the
    // view with kDialogClosed.
    closeLauncher(launcher.state, launcher.view);
    EXPECT_EQ(launcher.state.patchManager, nullptr);
    EXPECT_EQ(launcher.view.endedWith, std::vector<int>{kDialogClosed});
    bool cancelled = false;
    // Drains the queued messages by hand. The thread's cancelled status must be among them, and
    // passing each one to onNotification must add no page call.
    while (auto message = launcher.state.notifications.tryNext()) {
        cancelled =
            cancelled || (message->wParam == PATCH_NOTIFY_STATUS && message->value == kStatusCancelled);
        launcher.actions().onNotification(std::move(*message));
    }
    EXPECT_TRUE(cancelled);                        // the thread had ended with its cancelled status
    EXPECT_TRUE(launcher.view.pageCalls.empty());  // a closed launcher handles nothing more
}

TEST(UpdateRun, UnattendedRunWritesItsResultAndCloses) {
    REQUIRE_PORT_80();
    auto server = versionCheckServer("127.0.0.146", Answer::Newest);
    RunLauncher launcher("4", "127.0.0.146", "game");
    // loginType 1 lets the unattended start go on; with 0 it closes at once, as
    // PageWithoutUnattendedLoginClosesAtOnce shows.
    launcher.state.loginType = 1;
    launcher.actions().startUnattendedPatch();
    ASSERT_TRUE(launcher.pumpUntil([&] { return !launcher.view.endedWith.empty(); }));
    // The version is already newest, so nothing is installed and the result file holds "0".
    EXPECT_EQ(tavotest::readFile(launcher.programFolder() + "/patch/zanthclientpatch.result"), "0");
    EXPECT_TRUE(launcher.view.messages.empty());
    EXPECT_EQ(launcher.state.patchManager, nullptr);
}
