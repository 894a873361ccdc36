// The UI settings tool: ending a running copy, asking the page for its data
// while the main loop runs, and the tool's words.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "StartedProgram.h"
#include "TestLauncher.h"
#include "core/ProcessTable.h"
#include "core/UiToolStart.h"

// posix_spawn below passes this process's environment to the spawned copy.
extern char** environ;

using namespace zanth;
using zanth::testing::installRecorder;
using zanth::testing::recordedWords;
using zanth::testing::TestLauncher;

namespace {

// Fields not named stay zero, and nothing normalises the result.
std::tm localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The words are joined with single spaces, so each case can write its expected words as one
// string.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// A launcher of type 1 whose tool is the argv recorder, at 09:05:03 on
// 2016-01-28 as process 1000.
struct ToolLauncher : TestLauncher {
    // Type 1 with a fixed clock and pid 1000 makes the stamp predictable, and the recorder takes
    // the tool's place.
    ToolLauncher() : TestLauncher("1") {
        settings.localTime = [] { return localTime(2016, 1, 28, 9, 5, 3); };
        settings.processId = [] { return pid_t{1000}; };
        installRecorder(tool(), record());
    }
    std::string tool() const { return programFolder() + "/zanthconfig.exe"; }
    std::string record() const { return dir / "argv"; }
};

}  // namespace

// The third word is hhmmss times pid, cut to 32 bits. For example, 90503 × 1000 = 90503000, and
// 235959 × 2^22 keeps (235959 mod 1024 = 439) × 4194304 = 1841299456. The last word is
// yyyymmddhhmmss, and 65535 passes unchanged.
TEST(UiToolParameters, TypeDataStampAndLocalTime) {
    struct Case {
        int type;
        const char* text;
        std::uint16_t number;
        std::tm time;
        pid_t pid;
        const char* words;
    };
    const Case cases[] = {
        {1, "abc", 7, localTime(2016, 1, 28, 9, 5, 3), 1000, "1 abc 7 90503000 20160128090503"},
        // 235959 x 2^22 does not fit in 32 bits: only its low 32 bits are sent.
        {0, "id", 65535, localTime(2016, 12, 31, 23, 59, 59), 4194304,
         "0 id 65535 1841299456 20161231235959"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(joined(uiToolParameters(c.type, c.text, c.number, c.time, c.pid)), c.words);
    }
}

// The page stores its answer during the SetData call, so the launcher finds it at once. Finishing
// within 1.5 s shows it did not sit out the two-second wait. Null data makes the tool start with
// only its path.
TEST(UiToolStart, PageAnswersDuringTheCallAndTheToolGetsTheData) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::vector<std::string> parameters;
    };
    const Case cases[] = {
        {"data", "abc", {"1", "abc", "7", "90503000", "20160128090503"}},
        {"null data", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolLauncher launcher;
        launcher.view.onPageCall = [&](const zanth::testing::RecordingView::PageCall& call) {
            if (call.name == "SetData") zanth::storePageData(launcher.state, c.text, 7);
        };
        const auto started = std::chrono::steady_clock::now();
        launcher.actions().onBackupUiSettingClicked();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));

        std::vector<std::string> expected{launcher.tool()};
        expected.insert(expected.end(), c.parameters.begin(), c.parameters.end());
        EXPECT_EQ(recordedWords(launcher.record()), expected);
        EXPECT_EQ(launcher.view.pageCalls,
                  (std::vector<zanth::testing::RecordingView::PageCall>{{"SetData", ""}}));
        EXPECT_FALSE(launcher.state.dataSignalled);  // ready for the next request
        EXPECT_TRUE(launcher.view.messages.empty());
    }
}

// With no onPageCall nothing answers, so the full two seconds pass before the tool starts with
// only its path. The stale text is cleared rather than sent.
TEST(UiToolStart, UnansweredRequestWaitsTwoSecondsAndStartsWithoutParameters) {
    ToolLauncher launcher;
    launcher.state.dataText = "stale";
    const auto started = std::chrono::steady_clock::now();
    launcher.actions().onBackupUiSettingClicked();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
    EXPECT_LT(waited, std::chrono::milliseconds(4000));
    EXPECT_EQ(recordedWords(launcher.record()), std::vector<std::string>{launcher.tool()});
    EXPECT_TRUE(launcher.state.dataText.empty());
}

TEST(UiToolStart, RunningCopyIsEndedBeforeTheStart) {
    ToolLauncher launcher;
    // Tools started by earlier tests may still be exiting; only the first
    // copy is ended, so it must be the one started here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // This waits for every process of this user named like the tool to be gone, failing after ten
    // seconds.
    while (!processesNamedLike(listProcesses(), kUiToolProgramName, getpid(), getuid(), MatchScope::Every)
                .empty())
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "an earlier tool does not end";
    // Another copy of the tool, by program file name, from another folder.
    const std::string running = launcher.dir / "elsewhere/zanthconfig.exe";
    std::filesystem::create_directories(launcher.dir / "elsewhere");
    // /bin/sleep is copied under the tool's file name, so the process table lists it by that name
    // even though it is in another folder.
    std::filesystem::copy_file("/bin/sleep", running);
    pid_t pid = 0;
    const char* argv[] = {running.c_str(), "30", nullptr};
    ASSERT_EQ(posix_spawn(&pid, running.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);

    // A null answer lets the start go on at once, so the tool gets no parameters.
    launcher.view.onPageCall = [&](const zanth::testing::RecordingView::PageCall&) {
        zanth::storePageData(launcher.state, std::nullopt, 0);
    };
    launcher.actions().onBackupUiSettingClicked();
    int status = 0;
    // Reaping the spawned copy shows it was ended by SIGKILL before the tool started.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(recordedWords(launcher.record()), std::vector<std::string>{launcher.tool()});
}

// A failed start shows a warning marked topmost, and the launcher stays open.
TEST(UiToolStart, MissingToolShowsTheFailureOnTop) {
    ToolLauncher launcher;
    std::filesystem::remove(launcher.tool());
    zanth::storePageData(launcher.state, std::string("abc"), 7);  // an answer that came before still counts
    launcher.actions().onBackupUiSettingClicked();
    ASSERT_EQ(launcher.view.messages.size(), 1u);
    EXPECT_EQ(launcher.view.messages[0].text,
              "UI 설정 백업/복원 프로그램(zanthconfig.exe)을 실행하는데 문제가 발생하였습니다.\n"
              "문제 지속 시 1:1 메일 문의로 문의하시기 바랍니다.");
    EXPECT_EQ(launcher.view.messages[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(launcher.view.messages[0].options.topMost);
    EXPECT_TRUE(launcher.view.endedWith.empty());
}
