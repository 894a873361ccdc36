/*
 * Runs updates on the window's thread. executePatch creates a TavoPatchManager in the shared
 * LauncherState, initializes it with the notification queue and patch library, and starts the
 * update. The manager's progress comes back as Notifications, which onNotification dispatches
 * through a table to handlers that set page elements, call page functions or show messages.
 * Terminal statuses and error texts destroy the manager, which lets the next executePatch through.
 * In unattended mode, outcomes go through writeResult to the result file, which also closes the
 * launcher; restarts_ and restartPending_ carry retries from the base version between runs.
 */
#include "core/UpdateRuns.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <variant>

#include "core/DebugTrace.h"
#include "core/DirectoryTree.h"
#include "core/Environment.h"
#include "core/FolderMessages.h"
#include "core/LauncherClose.h"
#include "core/NotifyTexts.h"
#include "core/PageOperations.h"
#include "core/ProgramPaths.h"
#include "core/ResultFile.h"
#include "core/RunTexts.h"

namespace zanth {

namespace {

// Text in a failure message marking the installed version as unknown to the server; only this case
// may make onErrorText restart.
constexpr char kUnknownVersionMarker[] = "[404]";
constexpr char kDeleteFailedSuffix[] = " 파일 삭제 실패..";
constexpr char kResultWriteFailed[] = "패치 결과 저장 실패 - CStdioFile exception = ";
// Unattended result values: kUpdatedResult when onVersion reported a version during the run,
// kNothingUpdatedResult otherwise.
constexpr char kUpdatedResult[] = "100";
constexpr char kNothingUpdatedResult[] = "0";

constexpr char kElementNowVersion[] = "nowVersion";
constexpr char kElementDownloadInfo[] = "downloadInfo";
constexpr char kElementDownloadTime[] = "downloadTime";
constexpr char kElementPatchVersion1[] = "patchVersion1";
constexpr char kElementPatchVersion2[] = "patchVersion2";

constexpr char kPagePatchCancel[] = "PatchCancel";
constexpr char kPagePatchProgress[] = "PatchProgress";
constexpr char kPageLayerClose[] = "LayerClose";
constexpr char kPageGameStart[] = "GameStart";
constexpr char kLayerPatch[] = "Patch";

// The test systems restart a run whose installed version the server does not know.
bool restartsUnknownVersion(int type) { return type == 1 || type == 2; }

// Points into the message's payload, so the pointer is valid only while the message lives. It is
// null for a non-text payload or an empty text.
const std::string* textOf(const Notification& message) {
    const NotifyText* text = std::get_if<NotifyText>(&message.payload);
    return text != nullptr && !text->text.empty() ? &text->text : nullptr;
}

// lstat does not follow links, so a dangling link at the path also counts and gets unlinked.
bool pathExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

// Empty when the game's documents folder cannot be found; otherwise the environment row chooses
// the subfolder.
std::string downloadDirectoryFor(const std::string& documents, int type, bool variant) {
    const std::string folder = gameDocumentsFolder(documents);
    if (folder.empty()) return {};
    return folder + "/" + environmentRow(type, variant).downloadFolder;
}

UpdateRuns::UpdateRuns(LauncherState& state, LauncherView& view, const LauncherSettings& settings)
    : state_(state), view_(view), settings_(settings) {}

std::string UpdateRuns::programFolder() const { return folderOf(state_.programPath); }

std::string UpdateRuns::libraryPath() const {
    // A library path from the settings wins over the default file next to the program.
    if (!settings_.libraryPath.empty()) return settings_.libraryPath;
    return programFolder() + "/" + kPatchLibraryFileName;
}

void UpdateRuns::callPage(const std::string& name, const std::string& argument) {
    callPageFunction(state_, view_, name, argument);
}

void UpdateRuns::postErrorText(const std::string& text) {
    // The error goes through the same queue as the manager's own messages, so onErrorText later
    // destroys any manager and ends the run for the page.
    state_.notifications.post(Notification{PATCH_NOTIFY_ERROR_TEXT, 0, NotifyText{text}});
}

void UpdateRuns::destroyManager() { state_.patchManager.reset(); }

// ---- starting a run ----

void UpdateRuns::executePatch(bool variant) {
    if (state_.closed) return;
    if (state_.patchManager) {
        DebugTrace("[Error] ExecutePatch refused: an update run is active\n");
        return;
    }
    restartPending_ = false;  // this run takes the place of a waiting restart
    EnvironmentState& environment = state_.environment;
    environment.selectEndpoints(variant);
    const int type = environment.type();
    const std::string downloadDirectory = downloadDirectoryFor(settings_.documentsFolder(), type, variant);

    state_.getTokenPending = false;
    state_.updateRunning = true;

    ClientSettings client;
    client.programPath = state_.programPath;
    try {
        // Only allocation failure is caught here. The posted error text ends the run with no
        // manager left, so the guard above lets the next call through.
        state_.patchManager = std::make_unique<TavoPatchManager>(std::move(client));
    } catch (const std::bad_alloc&) {
        postErrorText(kCreateFailText);
        return;
    }
    TavoPatchManager& manager = *state_.patchManager;
    // A failed Initialize leaves the manager in place until the posted error text reaches
    // onErrorText and destroys it.
    if (!manager.Initialize(&state_.notifications, libraryPath())) {
        postErrorText(kInitializeFailText);
        return;
    }

    // A nonzero code from ensureDirectoryTree names the failure and picks the message text.
    if (const unsigned code = ensureDirectoryTree(downloadDirectory); code != 0) {
        DebugTrace("[Error] download directory %s not created [%u]\n", downloadDirectory.c_str(), code);
        view_.showMessage(downloadFolderMessage(code) + kDownloadFolderErrorSuffix, MessageIcon::Error);
        // No thread started, so no message will end this manager.
        destroyManager();
        // An unattended launcher would otherwise wait for ever without a result.
        if (state_.unattended) return writeResult(kPatchFailureText);
        callPage(kPagePatchCancel);
        return;
    }

    const std::string installDirectory = gameDirectoryFor(programFolder(), type, variant);
    // After an unknown-version error, onErrorText sets useBaseVersion, so the restarted run
    // reports kBaseVersion instead of the installed version.
    const std::string currentVersion =
        state_.useBaseVersion ? std::string(kBaseVersion) : manager.ReadGameVersion(type, variant);
    setPageElementText(view_, kElementNowVersion, currentVersionText(currentVersion));

    const Endpoints& endpoints = environment.endpoints();
    // A refused start is posted as the start-failed status, so onStatus ends it like any other
    // failure.
    if (!manager.StartUpdate(endpoints.versionCheckServer, kVersionCheckPort, kDefaultScheme,
                             kDefaultPlatform, endpoints.repository, downloadDirectory, installDirectory,
                             currentVersion, type, variant))
        state_.notifications.post(Notification{PATCH_NOTIFY_STATUS, kStatusStartFailed, {}});
}

void UpdateRuns::cancelPatch() {
    // The manager may already be gone while a restart waits. No cancelled status will come then,
    // so the page is told here.
    if (!state_.updateRunning) return;
    state_.updateRunning = false;
    if (state_.patchManager) state_.patchManager->CancelUpdate();
    if (restartPending_) {
        // Between two runs: ended for the page as a cancelled run is.
        restartPending_ = false;
        restarts_ = 0;
        callPage(kPagePatchCancel);
    }
}

// ---- the unattended mode ----

void UpdateRuns::startUnattendedPatch() {
    if (state_.closed) return;
    // Only a page that declared an unattended login (an odd type) may run one.
    if (state_.loginType != 1) {
        closeLauncher(state_, view_);
        return;
    }
    state_.unattended = true;

    // The result file lives in a folder beside the program; if the folder cannot be made, the
    // launcher closes after the error.
    const std::string resultFolder = programFolder() + "/" + kResultFolderName;
    if (const unsigned code = ensureDirectoryTree(resultFolder); code != 0) {
        view_.showMessage(resultFolderMessage(code) + kResultFolderErrorSuffix, MessageIcon::Error);
        closeLauncher(state_, view_);
        return;
    }
    state_.resultFilePath = resultFolder + "/" + kResultFileName;
    // An earlier result file is removed before the run; if removal fails, a warning is shown and
    // the run still starts.
    if (pathExists(state_.resultFilePath) && unlink(state_.resultFilePath.c_str()) != 0) {
        DebugTrace("[Error] result file not deleted [%d]\n", errno);
        view_.showMessage(state_.resultFilePath + kDeleteFailedSuffix, MessageIcon::Warning);
    }
    // onVersion sets versionUpdated during the run, and kStatusFinished turns it into the result
    // text.
    state_.versionUpdated = false;
    executePatch(settings_.unattendedVariant());
}

void UpdateRuns::writeResult(const std::string& text) {
    // Every outcome, failed or not, ends with the launcher closing.
    const ResultWrite written = writeResultFile(state_.resultFilePath, text);
    if (written.outcome == ResultWrite::Outcome::NotOpened)
        DebugTrace("[Error] result file %s not opened\n", state_.resultFilePath.c_str());
    if (written.outcome == ResultWrite::Outcome::WriteFailed)
        view_.showMessage(kResultWriteFailed + std::to_string(written.cause) + "\n", MessageIcon::Error);
    closeLauncher(state_, view_);
}

// ---- the run's messages ----

UpdateRuns::Handler UpdateRuns::handlerFor(int wParam) {
    struct Row {
        int wParam;
        Handler handler;
    };
    // Each wParam maps to one handler. A wParam missing from the table gives nullptr, and
    // onNotification drops the message.
    static constexpr Row kRows[] = {
        {PATCH_NOTIFY_ERROR_TEXT, &UpdateRuns::onErrorText},
        {PATCH_NOTIFY_ERROR_CODE, &UpdateRuns::onErrorCode},
        {PATCH_NOTIFY_DOWNLOAD_POS, &UpdateRuns::onDownloadPos},
        {PATCH_NOTIFY_DOWNLOAD_INFO, &UpdateRuns::onDownloadInfo},
        {PATCH_NOTIFY_INSTALL_INFO, &UpdateRuns::onInstallInfo},
        {PATCH_NOTIFY_REST_TIME, &UpdateRuns::onRestTime},
        {PATCH_NOTIFY_STATUS, &UpdateRuns::onStatus},
        {PATCH_NOTIFY_VERSION, &UpdateRuns::onVersion},
        {PATCH_NOTIFY_LAST_VERSION, &UpdateRuns::onLastVersion},
    };
    for (const Row& row : kRows)
        if (row.wParam == wParam) return row.handler;
    return nullptr;
}

void UpdateRuns::onNotification(const Notification& message) {
    // Messages still queued when the launcher closed belong to no run any more.
    if (state_.closed) return;
    if (const Handler handler = handlerFor(message.wParam)) (this->*handler)(message);
}

void UpdateRuns::onErrorText(const Notification& message) {
    bool restart = false;
    if (const std::string* text = textOf(message)) {
        const std::string shown = patchFailureWithErrorText(*text);
        // Restarts only in the test types and at most kMaxVersionRestarts times in a row. With 3,
        // restarts_ of 0, 1 and 2 allow a restart, and a fourth marked error in a row is shown
        // instead.
        if (shown.find(kUnknownVersionMarker) != std::string::npos &&
            restartsUnknownVersion(state_.environment.type()) && restarts_ < kMaxVersionRestarts) {
            state_.useBaseVersion = true;
            restart = true;
        } else if (state_.unattended) {
            restarts_ = 0;
            writeResult(shown);
            return;
        } else {
            view_.showMessage(shown, MessageIcon::Error);
        }
    }
    // Reached with or without text. The manager is destroyed before any restart, so executePatch's
    // guard lets the restart in.
    destroyManager();
    if (restart) {
        ++restarts_;
        DebugTrace("[Information] restart %d from the base version\n", restarts_);
        restartPending_ = true;
        // The delayed call checks restartPending_ again because cancelPatch and executePatch clear
        // it, which drops this restart.
        view_.runLater(kVersionRestartDelay, [this] {
            // Restarts with the variant that the ended run selected.
            if (restartPending_) executePatch(state_.environment.variant());
        });
    } else {
        restarts_ = 0;
        callPage(kPagePatchCancel);
    }
}

void UpdateRuns::onErrorCode(const Notification& message) {
    // Codes without a message text are ignored.
    const char* text = errorCodeMessage(message.value);
    if (text == nullptr) return;
    if (state_.unattended)
        writeResult(text);
    else
        view_.showMessage(text, MessageIcon::Warning);
}

void UpdateRuns::onDownloadPos(const Notification& message) {
    callPage(kPagePatchProgress, std::to_string(message.value));
}

void UpdateRuns::onDownloadInfo(const Notification& message) {
    const DownloadInfo* info = std::get_if<DownloadInfo>(&message.payload);
    if (info == nullptr) return;
    // A total of 0 means the sizes are not known yet, so only the preparing text is shown.
    if (info->totalSize == 0) {
        setPageElementText(view_, kElementDownloadInfo, kDownloadPreparingText);
        return;
    }
    setPageElementText(view_, kElementDownloadInfo, downloadRemainingText(*info));
    // On the last chunk, the remaining text is replaced at once by the complete text and the time
    // is cleared.
    if (info->doneSize == info->totalSize) {
        setPageElementText(view_, kElementDownloadInfo, kDownloadCompleteText);
        setPageElementText(view_, kElementDownloadTime, kDownloadTimeClearedText);
    }
}

void UpdateRuns::onInstallInfo(const Notification& message) {
    const StatusInfo* info = std::get_if<StatusInfo>(&message.payload);
    if (info == nullptr) return;
    const int percent = installPercent(*info);
    callPage(kPagePatchProgress, std::to_string(percent));
    setPageElementText(
        view_, kElementDownloadInfo,
        info->completeSize == info->totalSize ? std::string(kInstallCompleteText) : installingText(percent));
}

void UpdateRuns::onRestTime(const Notification& message) {
    if (const RestTimeInfo* info = std::get_if<RestTimeInfo>(&message.payload))
        setPageElementText(view_, kElementDownloadTime, restTimeText(*info));
}

void UpdateRuns::onStatus(const Notification& message) {
    // Each terminal status resets restarts_ and destroys the manager, which frees executePatch's
    // guard. Any other value is progress and is ignored.
    switch (message.value) {
        case kStatusStartFailed:
            restarts_ = 0;
            destroyManager();
            if (state_.unattended) return writeResult(kPatchFailureText);
            view_.showMessage(kPatchFailureText, MessageIcon::Error);
            callPage(kPagePatchCancel);
            return;
        case kStatusFinished:
            restarts_ = 0;
            destroyManager();
            if (state_.unattended)
                return writeResult(state_.versionUpdated ? kUpdatedResult : kNothingUpdatedResult);
            // Closes the patch layer and then asks the page to start the game.
            callPage(kPageLayerClose, kLayerPatch);
            callPage(kPageGameStart);
            return;
        case kStatusCancelled:
            restarts_ = 0;
            destroyManager();
            callPage(kPagePatchCancel);
            return;
        default:
            return;  // progress of a running run
    }
}

void UpdateRuns::onVersion(const Notification& message) {
    if (const std::string* version = textOf(message)) {
        const EnvironmentState& environment = state_.environment;
        // The manager may already be destroyed when this message arrives, so the version is
        // written only through a live manager; the page text updates either way.
        if (state_.patchManager)
            state_.patchManager->WriteGameVersion(version->c_str(), environment.type(),
                                                  environment.variant());
        setPageElementText(view_, kElementNowVersion, currentVersionText(*version));
    }
    // In unattended mode any version message counts as an update, even one without text.
    if (state_.unattended) state_.versionUpdated = true;
}

void UpdateRuns::onLastVersion(const Notification& message) {
    const std::string* version = textOf(message);
    if (version == nullptr) return;
    // Both patch version elements get the same text.
    setPageElementText(view_, kElementPatchVersion1, patchVersionText(*version));
    setPageElementText(view_, kElementPatchVersion2, patchVersionText(*version));
}

}  // namespace zanth
