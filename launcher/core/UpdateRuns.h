// The update runs as the launcher window sees them: starting a run when the
// page asks, turning the run's messages into page texts, page calls and
// message boxes, ending each run, restarting it from the base version in the
// test systems when the server does not know the installed version, and the
// unattended mode that writes its outcome to a result file and closes.
// Everything runs on the window's thread.
#pragma once

#include <chrono>
#include <string>

#include "core/LauncherSettings.h"
#include "core/LauncherState.h"
#include "core/LauncherView.h"
#include "core/PatchNotify.h"

namespace zanth {

inline constexpr char kCreateFailText[] = "m_pTavoPatchManager Create Fail";
// An unknown installed version restarts the run from the base version at most
// this often in a row, this far apart; then the failure is shown.
inline constexpr int kMaxVersionRestarts = 3;
inline constexpr auto kVersionRestartDelay = std::chrono::milliseconds(1000);

// The download folder of the environment row below the Documents folder.
std::string downloadDirectoryFor(const std::string& documents, int type, bool variant);

class UpdateRuns {
public:
    // The objects must outlive the window: a restart is queued on it.
    UpdateRuns(LauncherState& state, LauncherView& view, const LauncherSettings& settings);

    // A call while a run is active is refused: the run's messages would
    // otherwise end the wrong manager.
    void executePatch(bool variant);
    // Also drops a restart that waits for its delay.
    void cancelPatch();
    void startUnattendedPatch();
    void onNotification(const Notification& message);

private:
    using Handler = void (UpdateRuns::*)(const Notification&);
    static Handler handlerFor(int wParam);

    void onErrorText(const Notification& message);
    void onErrorCode(const Notification& message);
    void onDownloadPos(const Notification& message);
    void onDownloadInfo(const Notification& message);
    void onInstallInfo(const Notification& message);
    void onRestTime(const Notification& message);
    void onStatus(const Notification& message);
    void onVersion(const Notification& message);
    void onLastVersion(const Notification& message);

    void postErrorText(const std::string& text);
    void destroyManager();
    void writeResult(const std::string& text);
    void callPage(const std::string& name, const std::string& argument = {});
    std::string programFolder() const;
    std::string libraryPath() const;

    LauncherState& state_;
    LauncherView& view_;
    const LauncherSettings& settings_;
    int restarts_ = 0;             // restarts from the base version in a row
    bool restartPending_ = false;  // a restart waits for its delay
};

}  // namespace zanth
