// What the window hands on to the update runs, the game start and the game
// configuration file: bridge methods, element clicks, the page root's load
// and the update run's messages. Everything runs on the window's thread.
#pragma once

#include <optional>
#include <string>

#include "core/PatchNotify.h"

namespace zanth {

class LauncherHooks {
public:
    virtual ~LauncherHooks() = default;

    // Bridge methods.
    virtual void executePatch(bool variant) = 0;
    virtual void cancelPatch() = 0;
    // nullopt for a null token.
    virtual void executeClient(const std::optional<std::string>& token) = 0;

    // Element clicks.
    virtual void onGameStartClicked() = 0;                   // "btnGameStart"
    virtual void onBackupUiSettingClicked() = 0;             // "btnBackupUISetting"
    virtual void onResetConfigClicked() = 0;                 // "btnResetConfig"
    virtual void onCancelResetConfigClicked() = 0;           // "btnCancelResetConfig"
    virtual void onFullScreenModeClicked(bool checked) = 0;  // "cbFullScreenMode"

    // The page root passed the page test: read the screen mode.
    virtual void onPageRootLoaded() = 0;
    // After the page root's default handling in the unattended type.
    virtual void startUnattendedPatch() = 0;

    // One message of the running update, in posting order.
    virtual void onNotification(Notification message) = 0;
};

}  // namespace zanth
