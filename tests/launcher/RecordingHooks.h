// LauncherHooks that record what the window hands on, for tests of the
// window's own decisions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/LauncherHooks.h"

namespace zanth::testing {

// Records each forwarded hook as a string in the order of the calls. For notifications only the
// wParam is kept, so tests compare just the sequence the window handed on.
class RecordingHooks : public LauncherHooks {
public:
    std::vector<std::string> calls;  // "name" or "name:argument"
    std::vector<int> notifications;  // wParam, in order

    // The flag is written as 1 or 0 after a colon, as in "executePatch:1".
    void executePatch(bool variant) override {
        calls.push_back(std::string("executePatch:") + (variant ? "1" : "0"));
    }
    void cancelPatch() override { calls.push_back("cancelPatch"); }
    void executeClient(const std::optional<std::string>& token) override {
        // A null token is recorded as "<null>", so it cannot be confused with an empty token,
        // which gives "executeClient:".
        calls.push_back("executeClient:" + token.value_or("<null>"));
    }
    void onGameStartClicked() override { calls.push_back("btnGameStart"); }
    void onBackupUiSettingClicked() override { calls.push_back("btnBackupUISetting"); }
    void onResetConfigClicked() override { calls.push_back("btnResetConfig"); }
    void onCancelResetConfigClicked() override { calls.push_back("btnCancelResetConfig"); }
    void onFullScreenModeClicked(bool checked) override {
        calls.push_back(std::string("cbFullScreenMode:") + (checked ? "1" : "0"));
    }
    void onPageRootLoaded() override { calls.push_back("pageRootLoaded"); }
    void startUnattendedPatch() override { calls.push_back("startUnattendedPatch"); }
    // The notification's value and payload are dropped.
    void onNotification(Notification message) override { notifications.push_back(message.wParam); }
};

}  // namespace zanth::testing
