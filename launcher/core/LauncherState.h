// The launcher window's state, shared by the pieces that decide what the
// window does (bridge methods, update runs, game start, configuration file).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/EnvironmentState.h"
#include "core/NotificationQueue.h"
#include "core/TavoPatchManager.h"

namespace zanth {

// The result a closed launcher window ends with.
inline constexpr int kDialogClosed = 2;

struct LauncherState {
    EnvironmentState environment;
    std::string programPath;  // the launcher's own program file

    // Last values the page gave to SetData, and the manual-reset "event"
    // telling a waiting UI-tool start that the answer arrived.
    std::string dataText;
    std::uint16_t dataNumber = 0;
    bool dataSignalled = false;

    int checkBoxState = 0;  // "cbFullScreenMode": 1 checked, 0 not
    int screenMode = 0;     // last value read from the configuration file
    int resetConfig = 0;    // 0 or 1, passed to the game

    bool useBaseVersion = false;
    bool getTokenPending = false;
    bool updateRunning = false;
    bool versionUpdated = false;
    bool unattended = false;
    bool closed = false;  // the close sequence ran: nothing more is started or shown

    std::string resultFilePath;
    std::string token;
    int loginType = 0;  // 0 or 1, set by SetType

    // Messages of the running update; the window drains them on its thread.
    NotificationQueue notifications;
    std::unique_ptr<TavoPatchManager> patchManager;  // m_pTavoPatchManager
};

}  // namespace zanth
