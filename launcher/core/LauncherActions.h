// What the launcher does when the page or the update run asks: update runs,
// the game start, the screen-mode setting and the UI settings tool, behind
// the hooks the window calls. Everything runs on the window's thread; the
// object must outlive the window's main loop.
#pragma once

#include <optional>
#include <string>

#include "core/GameStart.h"
#include "core/LauncherHooks.h"
#include "core/LauncherSettings.h"
#include "core/LauncherState.h"
#include "core/LauncherView.h"
#include "core/ProgramStarter.h"
#include "core/ScreenModeSetting.h"
#include "core/UiToolStart.h"
#include "core/UpdateRuns.h"

namespace zanth {

class LauncherActions final : public LauncherHooks {
public:
    LauncherActions(LauncherState& state, LauncherView& view, LauncherSettings settings = {});
    LauncherActions(const LauncherActions&) = delete;
    LauncherActions& operator=(const LauncherActions&) = delete;

    void executePatch(bool variant) override;
    void cancelPatch() override;
    void executeClient(const std::optional<std::string>& token) override;

    void onGameStartClicked() override;
    void onBackupUiSettingClicked() override;
    void onResetConfigClicked() override;
    void onCancelResetConfigClicked() override;
    void onFullScreenModeClicked(bool checked) override;

    void onPageRootLoaded() override;
    void startUnattendedPatch() override;

    void onNotification(Notification message) override;

private:
    LauncherState& state_;
    LauncherSettings settings_;
    ProgramStarter starter_;
    UpdateRuns runs_;
    GameStart game_;
    ScreenModeSetting screenMode_;
    UiToolStart uiTool_;
};

}  // namespace zanth
