// Update runs in the launcher window: the messages of a run turned into page
// texts, page calls and message boxes, the endings, the restart from the base
// version, the unattended result file and the folders a run needs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "TestLauncher.h"
#include "core/FolderMessages.h"
#include "core/RunTexts.h"

using namespace zanth;
using zanth::testing::RecordingView;
using zanth::testing::TestLauncher;
using PageCall = RecordingView::PageCall;
using Texts = std::vector<std::pair<std::string, std::string>>;
using Messages = std::vector<std::pair<std::string, MessageIcon>>;

namespace {

// Byte sizes for the download and install records: kMiB is 1048576 and kGiB is 1073741824.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;
// A library path that does not exist, used where the launcher must not get a run going, so the
// test hands it the run's messages itself.
const std::string kMissingLibrary = "/nonexistent/libtavoPatch.so";

// Reduces recorded messages to text and icon pairs, so a whole expected list compares in one
// EXPECT_EQ.
Messages messagesOf(const RecordingView& view) {
    Messages out;
    for (const RecordingView::Message& m : view.messages) out.emplace_back(m.text, m.icon);
    return out;
}

// The messages with records are made whole by functions: GCC 12 at -O3
// misreads a record variant built inside a table's braces as uninitialised.
Notification download(std::uint64_t done, std::uint64_t total, std::uint64_t average) {
    // The interval is fixed at 1000, and only done, total and average vary. The cases show the
    // remaining size as total minus done in MB with the average speed. For example, 50 MiB done of
    // 100 MiB at 1 MiB gives "50.00MB (1.00MB/초)".
    DownloadInfo info;
    info.doneSize = done;
    info.totalSize = total;
    info.interval = 1000;
    info.averageSpeed = average;
    return {PATCH_NOTIFY_DOWNLOAD_INFO, 0, info};
}

// The cases show the percent as complete times 100 over total, truncated: 1 of 3 gives 33, and 5
// GiB of 10 GiB gives 50 without overflow.
Notification install(std::uint64_t complete, std::uint64_t total) {
    StatusInfo info;
    info.completeSize = complete;
    info.totalSize = total;
    return {PATCH_NOTIFY_INSTALL_INFO, 0, info};
}

Notification restTime(int minutes, const char* count) {
    RestTimeInfo info;
    info.minutes = minutes;
    // snprintf cuts a count longer than the field and always terminates it.
    std::snprintf(info.patchCount, sizeof info.patchCount, "%s", count);
    return {PATCH_NOTIFY_REST_TIME, 0, info};
}

// Wraps a text as a message with value 0.
Notification text(int wParam, const char* text) { return {wParam, 0, NotifyText{text}}; }

// A manager that is not running anything, standing for the run's manager.
std::unique_ptr<TavoPatchManager> idleManager() { return std::make_unique<TavoPatchManager>(); }

}  // namespace

// Each case gets a fresh type-0 launcher holding an idle manager. The single message must yield
// exactly the listed texts, page calls and boxes. The manager becomes null only for messages that
// end a run, and no message may schedule later work or close the launcher.
TEST(NotifyHandler, EachMessageBecomesItsTextsCallsAndMessages) {
    const std::string failure = kPatchFailureText;
    struct Case {
        const char* name;
        Notification message;
        Texts texts;
        std::vector<PageCall> calls;
        Messages messages;
        bool endsRun;
    };
    // Records or texts that are missing produce nothing. A complete download adds a finished text
    // and clears the time. Only start failed, finished, cancelled and error texts end a run. Codes
    // 1888, 90001 and 90002 warn without ending, while 20457 is silent. An empty error text
    // cancels without a box, and wParams 3, 4 and 99 are ignored.
    const Case cases[] = {
        {"download position", {PATCH_NOTIFY_DOWNLOAD_POS, 42, {}}, {}, {{"PatchProgress", "42"}}, {}, false},
        {"download not begun", download(0, 0, 0), {{"downloadInfo", "다운로드 준비 중 ..."}}, {}, {}, false},
        {"download half done",
         download(50 * kMiB, 100 * kMiB, kMiB),
         {{"downloadInfo", "남은 다운로드 용량 : 50.00MB (1.00MB/초)"}},
         {},
         {},
         false},
        {"download complete",
         download(100 * kMiB, 100 * kMiB, kMiB / 2),
         {{"downloadInfo", "남은 다운로드 용량 : 0.00MB (0.50MB/초)"},
          {"downloadInfo", "다운로드 완료 ... "},
          {"downloadTime", " "}},
         {},
         {},
         false},
        {"download info without record", {PATCH_NOTIFY_DOWNLOAD_INFO, 0, {}}, {}, {}, {}, false},
        {"install a third",
         install(1, 3),
         {{"downloadInfo", "패치 설치 중 ... 33%"}},
         {{"PatchProgress", "33"}},
         {},
         false},
        {"install of gibibytes",
         install(5 * kGiB, 10 * kGiB),
         {{"downloadInfo", "패치 설치 중 ... 50%"}},
         {{"PatchProgress", "50"}},
         {},
         false},
        {"install complete",
         install(3, 3),
         {{"downloadInfo", "설치 완료 ... 100%"}},
         {{"PatchProgress", "100"}},
         {},
         false},
        {"install info without record", {PATCH_NOTIFY_INSTALL_INFO, 0, {}}, {}, {}, {}, false},
        {"remaining time",
         restTime(11, "002/005"),
         {{"downloadTime", "소요 시간 : 약 11분 | 패치 수량 : 002/005"}},
         {},
         {},
         false},
        {"last version",
         text(PATCH_NOTIFY_LAST_VERSION, "2016.02.01.0000.0003"),
         {{"patchVersion1", "패치 버전: 2016.02.01.0000.0003"},
          {"patchVersion2", "패치 버전: 2016.02.01.0000.0003"}},
         {},
         {},
         false},
        {"last version without text", {PATCH_NOTIFY_LAST_VERSION, 0, {}}, {}, {}, {}, false},
        {"status began", {PATCH_NOTIFY_STATUS, kStatusRunBegan, {}}, {}, {}, {}, false},
        {"status download done", {PATCH_NOTIFY_STATUS, kStatusDownloadDone, {}}, {}, {}, {}, false},
        {"status start failed",
         {PATCH_NOTIFY_STATUS, kStatusStartFailed, {}},
         {},
         {{"PatchCancel", ""}},
         {{failure, MessageIcon::Error}},
         true},
        {"status finished",
         {PATCH_NOTIFY_STATUS, kStatusFinished, {}},
         {},
         {{"LayerClose", "Patch"}, {"GameStart", ""}},
         {},
         true},
        {"status cancelled",
         {PATCH_NOTIFY_STATUS, kStatusCancelled, {}},
         {},
         {{"PatchCancel", ""}},
         {},
         true},
        {"disk space code",
         {PATCH_NOTIFY_ERROR_CODE, 1888, {}},
         {},
         {},
         {{"디스크 용량이 부족합니다.", MessageIcon::Warning}},
         false},
        {"install path code",
         {PATCH_NOTIFY_ERROR_CODE, 90001, {}},
         {},
         {},
         {{"설치 경로를 찾을 수 없습니다.", MessageIcon::Warning}},
         false},
        {"path character code",
         {PATCH_NOTIFY_ERROR_CODE, 90002, {}},
         {},
         {},
         {{"설치 경로에 사용할 수 없는 문자가 포함되어 있습니다.", MessageIcon::Warning}},
         false},
        {"other code", {PATCH_NOTIFY_ERROR_CODE, 20457, {}}, {}, {}, {}, false},
        {"error text",
         text(PATCH_NOTIFY_ERROR_TEXT, "업데이트 서버에 연결할 수 없습니다.\n[20457][12]"),
         {},
         {{"PatchCancel", ""}},
         {{failure + "\n 에러코드: 업데이트 서버에 연결할 수 없습니다.\n[20457][12]", MessageIcon::Error}},
         true},
        {"empty error text", {PATCH_NOTIFY_ERROR_TEXT, 0, {}}, {}, {{"PatchCancel", ""}}, {}, true},
        {"never posted 3", {3, 7, {}}, {}, {}, {}, false},
        {"never posted 4", {4, 7, {}}, {}, {}, {}, false},
        {"unknown", text(99, "x"), {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLauncher launcher("0");
        // Gives the message a manager to drop, so whether it ends the run shows as the manager
        // becoming null.
        launcher.state.patchManager = idleManager();
        launcher.actions().onNotification(c.message);
        EXPECT_EQ(launcher.view.elementTexts, c.texts);
        EXPECT_EQ(launcher.view.pageCalls, c.calls);
        EXPECT_EQ(messagesOf(launcher.view), c.messages);
        EXPECT_EQ(launcher.state.patchManager == nullptr, c.endsRun);
        EXPECT_TRUE(launcher.view.later.empty());
        EXPECT_TRUE(launcher.view.endedWith.empty());
    }
}

TEST(NotifyHandler, InstalledVersionIsWrittenThroughTheRunsManager) {
    TestLauncher launcher("2");
    launcher.state.environment.selectEndpoints(true);  // H-dash: its own game folder
    ClientSettings client;
    client.programPath = launcher.state.programPath;
    // A real manager, initialised with the real library and the launcher's own notification queue.
    // The version file is written through it, so without it nothing is written, as the second half
    // checks.
    launcher.state.patchManager = std::make_unique<TavoPatchManager>(client);
    ASSERT_TRUE(launcher.state.patchManager->Initialize(&launcher.state.notifications, TAVOPATCH_LIBRARY));
    std::filesystem::create_directories(launcher.dir / "game_hdash_type");  // the run's version read makes it

    launcher.notify(PATCH_NOTIFY_VERSION, 0, NotifyText{"2016.02.01.0000.0009"});
    EXPECT_EQ(tavotest::readFile(launcher.dir / "game_hdash_type/zanthgame.ver"), "2016.02.01.0000.0009");
    EXPECT_EQ(launcher.view.lastText("nowVersion"), "현재 버전: 2016.02.01.0000.0009");
    EXPECT_FALSE(launcher.state.versionUpdated);  // only the unattended mode counts installations

    // Without a manager the page still shows the version; nothing is written.
    launcher.state.patchManager.reset();
    launcher.notify(PATCH_NOTIFY_VERSION, 0, NotifyText{"2016.02.01.0000.0010"});
    EXPECT_EQ(tavotest::readFile(launcher.dir / "game_hdash_type/zanthgame.ver"), "2016.02.01.0000.0009");
    EXPECT_EQ(launcher.view.lastText("nowVersion"), "현재 버전: 2016.02.01.0000.0010");
}

// Types 1 and 2 take a 404 error text as an unknown version. They show no box and make no page
// call, switch to the base version, drop the manager and queue one restart after a second. Types 0
// and 3 show the failure and cancel instead.
TEST(NotifyHandler, UnknownVersionInTheTestSystemsRestartsWithoutDialog) {
    const std::string unknown = "업데이트 서버에 연결할 수 없습니다.\n[20457][404]";
    for (const char* type : {"1", "2"}) {
        SCOPED_TRACE(type);
        TestLauncher launcher(type);
        launcher.state.patchManager = idleManager();
        launcher.notify(PATCH_NOTIFY_ERROR_TEXT, 0, NotifyText{unknown});
        EXPECT_TRUE(launcher.view.messages.empty());
        EXPECT_TRUE(launcher.view.pageCalls.empty());
        EXPECT_TRUE(launcher.state.useBaseVersion);
        EXPECT_EQ(launcher.state.patchManager, nullptr);
        ASSERT_EQ(launcher.view.later.size(), 1u);
        EXPECT_EQ(launcher.view.later[0].delay, std::chrono::milliseconds(1000));
    }
    for (const char* type : {"0", "3"}) {
        SCOPED_TRACE(type);
        TestLauncher launcher(type);
        // No manager is set here, and the failure path still shows its box and cancels.
        launcher.notify(PATCH_NOTIFY_ERROR_TEXT, 0, NotifyText{unknown});
        EXPECT_EQ(
            messagesOf(launcher.view),
            (Messages{{std::string(kPatchFailureText) + "\n 에러코드: " + unknown, MessageIcon::Error}}));
        EXPECT_EQ(launcher.view.pageCalls, (std::vector<PageCall>{{"PatchCancel", ""}}));
        EXPECT_FALSE(launcher.state.useBaseVersion);
        EXPECT_TRUE(launcher.view.later.empty());
    }
}

TEST(NotifyHandler, CancelDuringTheRestartDelayDropsTheRestart) {
    TestLauncher launcher("1");
    launcher.settings.libraryPath = kMissingLibrary;  // a run that starts leaves its manager behind
    // Marked running as if a run were under way, so the cancel has something to stop.
    launcher.state.updateRunning = true;
    launcher.notify(PATCH_NOTIFY_ERROR_TEXT, 0, NotifyText{"\n[404]"});
    ASSERT_EQ(launcher.view.later.size(), 1u);
    launcher.actions().cancelPatch();
    EXPECT_EQ(launcher.view.pageCalls, (std::vector<PageCall>{{"PatchCancel", ""}}));
    // Had the restart task still been live, it would have started a run against the missing
    // library and left a manager behind. A null manager and a stopped run show it was dropped.
    launcher.view.runLaterTasks();
    EXPECT_EQ(launcher.state.patchManager, nullptr);
    EXPECT_FALSE(launcher.state.updateRunning);
}

// ---- the unattended mode ----

namespace {

// An unattended launcher whose run never starts (no library), so the test
// hands it the run's messages itself.
struct Unattended : TestLauncher {
    // Type 4 with loginType 1 is the unattended setup, and the missing library keeps the run from
    // starting.
    Unattended() : TestLauncher("4") {
        settings.libraryPath = kMissingLibrary;
        state.loginType = 1;
    }
    // The file the unattended start clears and the first final message writes.
    std::string resultPath() const { return programFolder() + "/patch/zanthclientpatch.result"; }
};

}  // namespace

TEST(Unattended, FirstFinalMessageWritesTheResultAndCloses) {
    // The unattended failure text, which uses \r\n line breaks where the page's texts use \n.
    const std::string failure =
        "게임 클라이언트 패치에 문제가 발생하였습니다.\r\n문제 지속 시 1:1 메일 문의로 문의하시기 바랍니다.";
    struct Case {
        const char* name;
        std::vector<Notification> messages;
        std::string result;
    };
    // A version message followed by status 5 gives "100", and status 5 alone gives "0". Error
    // codes write their warning text as the result. An error text has each \n turned into \r\n
    // after the failure text, so "\n[20402]" becomes "\r\n[20402]". In type 4 a 404 is a plain
    // failure, not a restart.
    const Case cases[] = {
        {"installed",
         {text(PATCH_NOTIFY_VERSION, "2016.02.01.0000.0002"), {PATCH_NOTIFY_STATUS, 5, {}}},
         "100"},
        {"nothing to install", {{PATCH_NOTIFY_STATUS, 5, {}}}, "0"},
        {"disk space", {{PATCH_NOTIFY_ERROR_CODE, 1888, {}}}, "디스크 용량이 부족합니다."},
        {"install path",
         {{PATCH_NOTIFY_ERROR_CODE, 90002, {}}},
         "설치 경로에 사용할 수 없는 문자가 포함되어 있습니다."},
        {"start failed", {{PATCH_NOTIFY_STATUS, 0, {}}}, failure},
        {"error text",
         {text(PATCH_NOTIFY_ERROR_TEXT, "다운로드 중에 문제가 발생되었습니다. 다시 시도해주세요.\n[20402]")},
         failure + "\r\n 에러코드: 다운로드 중에 문제가 발생되었습니다. 다시 시도해주세요.\r\n[20402]"},
        {"unknown version", {text(PATCH_NOTIFY_ERROR_TEXT, "\n[404]")}, failure + "\r\n 에러코드: \r\n[404]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unattended launcher;
        launcher.actions().startUnattendedPatch();
        ASSERT_TRUE(launcher.state.unattended);
        // Fed directly, since no thread runs to post them.
        for (const Notification& m : c.messages) launcher.actions().onNotification(m);
        EXPECT_EQ(tavotest::readFile(launcher.resultPath()), c.result);
        EXPECT_EQ(launcher.view.endedWith, std::vector<int>{kDialogClosed});
        EXPECT_TRUE(launcher.view.messages.empty());
        EXPECT_TRUE(launcher.view.later.empty());
        // The run's later messages find the launcher closed.
        launcher.notify(PATCH_NOTIFY_ERROR_TEXT, 0, NotifyText{"later"});
        launcher.notify(PATCH_NOTIFY_STATUS, 5);
        EXPECT_EQ(tavotest::readFile(launcher.resultPath()), c.result);
        EXPECT_EQ(launcher.view.endedWith.size(), 1u);
    }
}

// Starting removes an old result file. A cancelled status writes no result and keeps the launcher
// open, giving only PatchCancel.
TEST(Unattended, CancelledRunLeavesNoResultAndStaysOpen) {
    Unattended launcher;
    tavotest::writeFile(launcher.resultPath(), "100");  // an old run's result goes at the start
    launcher.actions().startUnattendedPatch();
    EXPECT_FALSE(tavotest::pathExists(launcher.resultPath()));
    launcher.notify(PATCH_NOTIFY_STATUS, kStatusCancelled);
    EXPECT_FALSE(tavotest::pathExists(launcher.resultPath()));
    EXPECT_TRUE(launcher.view.endedWith.empty());
    EXPECT_TRUE(launcher.called("PatchCancel"));
}

// With loginType 0 the unattended start closes at once, before making the patch folder or starting
// a run.
TEST(Unattended, PageWithoutUnattendedLoginClosesAtOnce) {
    Unattended launcher;
    launcher.state.loginType = 0;
    launcher.actions().startUnattendedPatch();
    EXPECT_EQ(launcher.view.endedWith, std::vector<int>{kDialogClosed});
    EXPECT_FALSE(launcher.state.unattended);
    EXPECT_FALSE(tavotest::pathExists(launcher.programFolder() + "/patch"));
    EXPECT_FALSE(launcher.state.updateRunning);
}

// A file at the patch folder's path makes the folder creation fail. The start then shows the
// result-folder message with ErrorCode:9001 and closes without a run.
TEST(Unattended, ResultFolderThatCannotBeMadeClosesWithItsMessage) {
    Unattended launcher;
    tavotest::writeFile(launcher.programFolder() + "/patch", "a file where the folder goes");
    launcher.actions().startUnattendedPatch();
    EXPECT_EQ(
        messagesOf(launcher.view),
        (Messages{{"패치 결과 저장 디렉토리 생성 실패\n - SHCreateDirectoryEx exception = ERROR_FILE_EXISTS\n"
                   "ErrorCode:9001",
                   MessageIcon::Error}}));
    EXPECT_EQ(launcher.view.endedWith, std::vector<int>{kDialogClosed});
    EXPECT_FALSE(launcher.state.updateRunning);  // no run was started
}

// A non-empty folder at the result path cannot be deleted as a file. That only warns with the
// path, and the run goes on.
TEST(Unattended, OldResultThatCannotBeDeletedOnlyWarns) {
    Unattended launcher;
    std::filesystem::create_directories(launcher.resultPath() + "/held");
    launcher.actions().startUnattendedPatch();
    EXPECT_EQ(messagesOf(launcher.view),
              (Messages{{launcher.resultPath() + " 파일 삭제 실패..", MessageIcon::Warning}}));
    EXPECT_TRUE(launcher.state.updateRunning);  // the run goes on
    EXPECT_TRUE(launcher.view.endedWith.empty());
}

TEST(Unattended, FailedResultWriteShowsTheCauseAndStillCloses) {
    Unattended launcher;
    launcher.actions().startUnattendedPatch();
    // Linked after the start has cleared the old result, so the final write goes to /dev/full and
    // fails. The box shows the cause, and the launcher still closes.
    ASSERT_EQ(symlink("/dev/full", launcher.resultPath().c_str()), 0);
    launcher.notify(PATCH_NOTIFY_STATUS, kStatusFinished);
    EXPECT_EQ(messagesOf(launcher.view),
              (Messages{{"패치 결과 저장 실패 - CStdioFile exception = 13\n", MessageIcon::Error}}));
    EXPECT_EQ(launcher.view.endedWith, std::vector<int>{kDialogClosed});
}

// The real library lets the run get as far as making its download folder, and a file in its place
// blocks that. The folder message carries ErrorCode:1013, the failure text is written as the
// result, and the launcher closes.
TEST(Unattended, DownloadFolderThatCannotBeMadeEndsWithTheFailureResult) {
    Unattended launcher;
    launcher.settings.libraryPath = TAVOPATCH_LIBRARY;
    tavotest::writeFile(launcher.gameDocuments() + "/pomble_download", "x");
    launcher.actions().startUnattendedPatch();
    EXPECT_EQ(
        messagesOf(launcher.view),
        (Messages{{"Download directory 생성 실패\n - SHCreateDirectoryEx exception = ERROR_FILE_EXISTS\n"
                   "ErrorCode:1013",
                   MessageIcon::Error}}));
    EXPECT_EQ(
        tavotest::readFile(launcher.resultPath()),
        "게임 클라이언트 패치에 문제가 발생하였습니다.\r\n문제 지속 시 1:1 메일 문의로 문의하시기 바랍니다.");
    EXPECT_EQ(launcher.view.endedWith, std::vector<int>{kDialogClosed});
}

// ---- the download folder ----

namespace {

// Makes a folder immutable, so that nothing can be created in it, not even by
// root; undone when the object goes.
class ImmutableFolder {
public:
    // A non-root user loses write access through mode 0555. Root is not held back by permission
    // bits, so root sets the immutable flag instead. made_ records success, so the destructor
    // undoes only what was done.
    explicit ImmutableFolder(const std::string& path) : path_(path) {
        if (geteuid() != 0) {
            made_ = chmod(path.c_str(), 0555) == 0;
            return;
        }
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return;
        int flags = 0;
        // Reads the current flags first, so setting adds the immutable bit without clearing the
        // others.
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            made_ = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
    }
    // Undoes the lock the same way it was made. For root, only the immutable bit is cleared from
    // freshly read flags, and the outcome of the undo is not checked.
    ~ImmutableFolder() {
        if (!made_) return;
        if (geteuid() != 0) {
            chmod(path_.c_str(), 0755);
            return;
        }
        const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) close(fd);
    }
    bool made() const { return made_; }

private:
    std::string path_;
    bool made_ = false;
};

}  // namespace

// Each case blocks the download folder in a different way. Every case must show the folder message
// with ErrorCode:1013, call PatchCancel, leave no manager and queue no message.
TEST(DownloadFolder, FailureShowsTheMessageByErrorNumberAndStartsNoRun) {
    const std::string failed = "Download directory 생성 실패\n - SHCreateDirectoryEx exception = ";
    struct Case {
        const char* name;
        std::function<void(TestLauncher&)> arrange;
        std::string message;
    };
    // The blockers are a file in the folder's place, a file in place of its "My Games" parent, a
    // documents path whose 300-character name is too long, and an empty documents path, which
    // reports a path not found.
    const Case cases[] = {
        {"file where the folder goes",
         [](TestLauncher& l) { tavotest::writeFile(l.gameDocuments() + "/pomble_download", "x"); },
         failed + "ERROR_FILE_EXISTS"},
        {"file where a parent goes",
         [](TestLauncher& l) { tavotest::writeFile(l.documents() + "/My Games", "x"); },
         failed + "ERROR_FILE_EXISTS"},
        {"name too long",
         [](TestLauncher& l) {
             const std::string documents = l.documents() + "/" + std::string(300, 'd');
             l.settings.documentsFolder = [documents] { return documents; };
         },
         failed + "ERROR_FILENAME_EXCED_RANGE"},
        {"documents folder unknown",
         [](TestLauncher& l) { l.settings.documentsFolder = [] { return std::string(); }; },
         failed + "ERROR_PATH_NOT_FOUND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLauncher launcher("0");
        launcher.settings.libraryPath = TAVOPATCH_LIBRARY;
        c.arrange(launcher);
        launcher.actions().executePatch(false);
        EXPECT_EQ(messagesOf(launcher.view),
                  (Messages{{c.message + "\nErrorCode:1013", MessageIcon::Error}}));
        EXPECT_EQ(launcher.view.pageCalls, (std::vector<PageCall>{{"PatchCancel", ""}}));
        EXPECT_EQ(launcher.state.patchManager, nullptr);
        EXPECT_FALSE(launcher.state.notifications.tryNext());  // no thread, no message
    }
}

// The locked documents folder refuses the "My Games" parent. Error number 5 has no name in the
// message table, so it shows as its digits, and nothing is created.
TEST(DownloadFolder, ReadOnlyParentReportsAccessDenied) {
    TestLauncher launcher("1");
    launcher.settings.libraryPath = TAVOPATCH_LIBRARY;
    std::filesystem::create_directories(launcher.documents());
    ImmutableFolder locked(launcher.documents());
    if (!locked.made()) GTEST_SKIP() << "this file system cannot lock a folder";
    launcher.actions().executePatch(false);
    EXPECT_EQ(messagesOf(launcher.view),
              (Messages{{"Download directory 생성 실패\n - SHCreateDirectoryEx exception = 5\nErrorCode:1013",
                         MessageIcon::Error}}));
    EXPECT_FALSE(tavotest::pathExists(launcher.documents() + "/My Games"));
}

// Named numbers print their name, and any other number prints its digits; both folder messages use
// the same table. 183 alone switches to an "already exists" sentence instead of the failure
// sentence.
TEST(FolderMessages, TextsByWindowsErrorNumber) {
    struct Case {
        unsigned code;
        const char* name;
    };
    const Case cases[] = {
        {161, "ERROR_BAD_PATHNAME"}, {206, "ERROR_FILENAME_EXCED_RANGE"}, {3, "ERROR_PATH_NOT_FOUND"},
        {80, "ERROR_FILE_EXISTS"},   {1223, "ERROR_CANCELLED"},           {5, "5"},
        {536870940, "536870940"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(downloadFolderMessage(c.code),
                  std::string("Download directory 생성 실패\n - SHCreateDirectoryEx exception = ") + c.name);
        EXPECT_EQ(
            resultFolderMessage(c.code),
            std::string("패치 결과 저장 디렉토리 생성 실패\n - SHCreateDirectoryEx exception = ") + c.name);
    }
    EXPECT_EQ(
        downloadFolderMessage(183),
        "Download directory가 이미 존재합니다.\n - SHCreateDirectoryEx exception = ERROR_ALREADY_EXISTS");
    EXPECT_EQ(resultFolderMessage(183),
              "패치 결과 저장 디렉토리가 이미 존재합니다.\n - SHCreateDirectoryEx exception = "
              "ERROR_ALREADY_EXISTS");
}
