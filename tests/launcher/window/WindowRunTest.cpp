// Update runs, the game start, the configuration file and the UI settings
// tool through the real launcher window: the test page drives the launcher as
// a publisher's page does, and stand-in programs record what they were given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "WindowHarness.h"
#include "core/GameConfigFile.h"

using namespace zanth::windowtest;
namespace fs = std::filesystem;

// The patch server is spawned with this process's whole environment.
extern char** environ;

namespace {

// The same address appears as GAME_VERSION_CHECK_SERVER in kEndpoints below, so the launcher's
// version check reaches the PatchService.
constexpr char kVersionCheckAddress[] = "127.0.0.73";
// kVersions[0] belongs to build1 and kVersions[i] to build i+1. Each entry has 20 characters plus
// the terminating null, hence 21.
constexpr char kVersions[][21] = {"2026.12.01.0000.0001", "2026.12.01.0000.0002", "2026.12.01.0000.0003"};
// The boot program's server settings: this test's patch service, and the repository it serves.
constexpr char kEndpoints[] = R"({"LOBBY_HOST":"lobby.test","LOBBY_PORT":"54994","GMSERVER_HOST":"gm.test",)"
                              R"("GAME_VERSION_CHECK_SERVER":"127.0.0.73","REPOSITORY":"game"})";

bool endedNormally(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// True only when the tool exits with code 0 within 120 s; its output is discarded.
bool run(const std::vector<std::string>& argv) {
    const std::optional<std::string> out = runTool(argv, 120s);
    return out.has_value();
}

// Same files with the same bytes, `except` left out on both sides.
bool sameTree(const fs::path& a, const fs::path& b, const std::vector<std::string>& except) {
    // Collects directories as well as files, as paths relative to each root. Directories only have
    // to be present on both sides, while regular files must match byte for byte.
    std::vector<std::string> left, right;
    for (const auto& e : fs::recursive_directory_iterator(a))
        left.push_back(fs::relative(e.path(), a).string());
    for (const auto& e : fs::recursive_directory_iterator(b))
        right.push_back(fs::relative(e.path(), b).string());
    for (const std::string& name : except) {
        // `except` entries must equal a relative path exactly, so "zanth.exe" only matches the
        // top-level file.
        std::erase(left, name);
        std::erase(right, name);
    }
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    if (left != right) return false;
    for (const std::string& name : left)
        if (fs::is_regular_file(a / name) && tavotest::readFile(a / name) != tavotest::readFile(b / name))
            return false;
    return true;
}

// A sample game with three builds, its two patches published, and
// zanth-patch-server serving them on port 80 of the version-check address.
class PatchService {
public:
    PatchService() {
        const std::string game = dir_ / "game", repository = dir_ / "repository";
        // The sample game is made from a fixed seed with three build folders, build1 to build3.
        ready_ = run({SAMPLE_GAME, "--seed", "7", "--builds", "3", game});
        // Two patches, each published into the repository. For i=1, build1 goes to build2 as
        // p1.mdp, version kVersions[1] from kVersions[0]; for i=2, build2 goes to build3 with
        // kVersions[2] from kVersions[1]. Any failing step stops the chain.
        for (int i = 1; ready_ && i < 3; ++i)
            ready_ = run({MKPATCH, "--old", game + "/build" + std::to_string(i), "--new",
                          game + "/build" + std::to_string(i + 1), "--out",
                          dir_ / ("p" + std::to_string(i) + ".mdp"), "--version", kVersions[i], "--from",
                          kVersions[i - 1], "--publish", repository});
        if (!ready_) return;
        const std::string log = dir_ / "server.log";
        std::vector<std::string> argv = {PATCH_SERVER, "--repository", repository, "--listen",
                                         std::string(kVersionCheckAddress) + ":80"};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The server's standard error goes to server.log, which is truncated at each start.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // posix_spawn does no PATH search, so PATCH_SERVER is used as the program's path.
        ready_ = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // The service counts as ready once the log mentions ":80", checked 100 times at 50 ms
        // intervals (about 5 s).
        for (int i = 0; ready_ && i < 100; ++i) {
            if (tavotest::readFile(log).find(":80") != std::string::npos) return;
            std::this_thread::sleep_for(50ms);
        }
        // Reached only when the server never announced its port.
        ready_ = false;
    }
    ~PatchService() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return ready_; }
    std::string build(int n) const { return dir_ / ("game/build" + std::to_string(n)); }
    std::string log() const { return tavotest::readFile(dir_ / "server.log"); }

private:
    tavotest::TempDir dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// The check happens before any build or server work, so a non-root run skips without spending time
// on them.
#define REQUIRE_PORT_80() \
    if (geteuid() != 0) GTEST_SKIP() << "the version check goes to port 80: needs root"

// The oldest build installed in the launcher's game folder, with its version file.
void installOldestBuild(const PatchService& service, LauncherRun& launcher) {
    fs::remove_all(launcher.gameFolder());
    fs::copy(service.build(1), launcher.gameFolder(), fs::copy_options::recursive);
    // The version file names the oldest version, so the launcher finds two patches to apply.
    tavotest::writeFile(launcher.gameFolder() + "/zanthgame.ver", kVersions[0]);
}

// A launcher with the oldest build installed, whose server settings name the
// patch service (which needs root for port 80).
class WindowUpdateRun : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PORT_80();
        // Created only after the root check passed; a skip inside SetUp also skips the test body.
        service.emplace();
        ASSERT_TRUE(service->ready()) << service->log();
        installOldestBuild(*service, launcher);
        options.endpoints = kEndpoints;
    }

    std::optional<PatchService> service;
    TestPages pages;
    // Members are destroyed in reverse order, so the launcher is killed before the pages and the
    // patch service go away.
    LauncherRun launcher;
    LauncherRun::Options options;
};

}  // namespace

TEST_F(WindowUpdateRun, UpdatesThroughThePageThenStartsTheGameAndCloses) {
    pages.setRoot("root.html", "run");
    const std::string record = launcher.path("game-words");
    installProgram(STANDIN_GAME, launcher.gameFolder() + "/zanth.exe");
    options.environment["ZANTH_STANDIN_RECORD"] = record;
    launcher.start(options);

    // 60 s covers both patches being applied before the page reports GameStart.
    ASSERT_TRUE(pages.waitFor({R"("name":"GameStart","arg":"")"}, 60s)) << launcher.trace() << service->log();
    EXPECT_TRUE(pages.waitFor({R"("id":"nowVersion","text":"현재 버전: 2026.12.01.0000.0003")"}));
    EXPECT_EQ(pages.count({R"("id":"patchVersion1","text":"패치 버전: 2026.12.01.0000.0003")"}), 1);
    EXPECT_GE(pages.count({R"("id":"downloadInfo","text":"설치 완료 ... 100%")"}), 1);
    EXPECT_GE(pages.count({R"("name":"PatchProgress","arg":"100")"}), 1);
    EXPECT_EQ(pages.count({R"("name":"LayerClose","arg":"Patch")"}), 1);
    EXPECT_EQ(pages.count({R"("name":"PatchCancel")"}), 0);

    // The page pressed Start: a token, then the game with its words, then the launcher closes.
    EXPECT_EQ(
        recordedWords(record),
        (std::vector<std::string>{"DEV.LobbyHost01=lobby.test", "DEV.LobbyPort01=54994",
                                  "DEV.GMServerHost=gm.test", "DEV.TestSID=TOKEN-1", "SYS.resetConfig=0"}));
    EXPECT_EQ(pages.count({R"("name":"GetToken","arg":"0")"}), 1);
    EXPECT_TRUE(endedNormally(launcher.waitExit(15s)));
    EXPECT_TRUE(sameTree(service->build(3), launcher.gameFolder(), {"zanthgame.ver", "zanth.exe"}));
    EXPECT_EQ(tavotest::readFile(launcher.gameFolder() + "/zanthgame.ver"), kVersions[2]);
}

TEST_F(WindowUpdateRun, UnattendedRunWritesItsResultAndCloses) {
    pages.setRoot("root.html", "unattended");
    // With type "4", the launcher first writes "100" after patching the oldest build up to the
    // newest. A second start on the same folder finds nothing to do and writes "0".
    options.type = "4";
    const std::string result = launcher.programFolder() + "/patch/zanthclientpatch.result";

    launcher.start(options);
    ASSERT_TRUE(endedNormally(launcher.waitExit(60s))) << launcher.trace();
    EXPECT_EQ(tavotest::readFile(result), "100");

    // Up to date: "0".
    launcher.start(options);
    ASSERT_TRUE(endedNormally(launcher.waitExit(60s))) << launcher.trace();
    EXPECT_EQ(tavotest::readFile(result), "0");
}

TEST(LauncherWindowSettings, CheckBoxWritesTheConfigurationAndIsFilledFromIt) {
    TestPages pages;
    pages.setRoot("root.html", "checkbox");
    LauncherRun launcher;
    fs::create_directories(launcher.gameDocuments());  // the launcher never makes it
    const std::string config = launcher.gameDocuments() + "/ZANTH.cfg";
    launcher.start();
    ASSERT_TRUE(pages.waitFor({R"("event":"checked","checked":false)"})) << launcher.trace();

    // The player ticks the box: the template with full screen (2).
    const std::string window = launcher.window();
    const Geometry g = windowGeometry(window).value();
    // Clicks at a fixed offset from the window's top-left corner, taken from the geometry that
    // xdotool reports.
    runTool({"xdotool", "mousemove", std::to_string(g.x + 612), std::to_string(g.y + 72), "click", "1"});
    ASSERT_TRUE(pages.waitFor({R"("event":"click")"}));
    std::this_thread::sleep_for(500ms);
    screenshot("checkbox-clicked");
    ASSERT_TRUE(tavotest::pathExists(config)) << launcher.trace();
    // The setting must appear as its own CRLF-terminated line with a tab between key and value.
    EXPECT_NE(tavotest::readFile(config).find("\r\nScreenMode\t2\r\n"), std::string::npos);

    // The next start (a launcher of its own) reads it back into the box.
    ASSERT_EQ(pages.count({R"("event":"checked","checked":true)"}), 1);
    launcher.start();
    const auto filled = [&] { return pages.count({R"("event":"checked","checked":true)"}) == 2; };
    for (int i = 0; i < 150 && !filled(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(filled()) << launcher.trace();
}

TEST(LauncherWindowSettings, UiToolGetsThePagesDataOrNoParameters) {
    // Each pass builds its own pages and launcher, which are torn down before the next pass.
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        TestPages pages;
        pages.setRoot("root.html", answered ? "uitool" : "uitoolUnanswered");
        LauncherRun launcher;
        const std::string record = launcher.path("tool-words");
        installProgram(STANDIN_GAME, launcher.programFolder() + "/zanthconfig.exe");
        LauncherRun::Options options;
        options.environment["ZANTH_STANDIN_RECORD"] = record;
        launcher.start(options);
        ASSERT_TRUE(pages.waitFor({R"("name":"SetData","arg":"")"})) << launcher.trace();
        // A short 5 s wait is used, because in the unanswered case no words arrive at all.
        const std::vector<std::string> words = recordedWords(record, 5s);
        if (answered) {
            ASSERT_EQ(words.size(), 5u) << launcher.trace();
            EXPECT_EQ(words[0], "5");
            EXPECT_EQ(words[1], "abc");
            EXPECT_EQ(words[2], "7");
            EXPECT_EQ(words[4].size(), 14u);  // yyyymmdd and hhmmss
        } else {
            EXPECT_TRUE(words.empty());
            EXPECT_TRUE(tavotest::pathExists(record));  // started, without parameters
        }
        // Starting the tool must not end the launcher.
        EXPECT_TRUE(launcher.running());
    }
}

// No zanth.exe is installed, so the first GetToken from the "start" page fails to start a game.
// The launcher must stay open without logging a message box.
TEST(LauncherWindowSettings, MissingGameProgramKeepsTheLauncherOpenAndStartWorksAgain) {
    TestPages pages;
    pages.setRoot("root.html", "start");
    LauncherRun launcher;
    launcher.start();
    ASSERT_TRUE(pages.waitFor({R"("name":"GetToken","arg":"0")"})) << launcher.trace();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(launcher.running());
    EXPECT_EQ(launcher.trace().find("message box"), std::string::npos);  // silent

    const Geometry g = windowGeometry(launcher.window()).value();
    // A second click on the page, at a fixed offset in the window, must lead to a second GetToken.
    runTool({"xdotool", "mousemove", std::to_string(g.x + 660), std::to_string(g.y + 140), "click", "1"});
    // The first waitFor returns at once because a GetToken report already exists. The lambda then
    // polls up to 100 × 50 ms for the count to reach 2.
    EXPECT_TRUE(pages.waitFor({R"("name":"GetToken","arg":"0")"}) && [&] {
        for (int i = 0; i < 100 && pages.count({R"("name":"GetToken")"}) < 2; ++i)
            std::this_thread::sleep_for(50ms);
        return pages.count({R"("name":"GetToken")"}) == 2;
    }());
}
