/*
 * Routes each hook of the window to the piece that handles it: update runs, game start, the
 * screen-mode setting or the UI tool. It owns the settings and the program starter those pieces
 * share, and holds the state by reference.
 */
#include "core/LauncherActions.h"

namespace zanth {

// Members are built in declaration order, so settings_ and starter_ exist before the pieces built
// from them; reordering the fields would hand those pieces unbuilt objects.
LauncherActions::LauncherActions(LauncherState& state, LauncherView& view, LauncherSettings settings)
    : state_(state),
      settings_(std::move(settings)),
      runs_(state, view, settings_),
      game_(state, view, starter_),
      screenMode_(state, view, settings_),
      uiTool_(state, view, settings_, starter_) {}

void LauncherActions::executePatch(bool variant) { runs_.executePatch(variant); }
void LauncherActions::cancelPatch() { runs_.cancelPatch(); }
void LauncherActions::executeClient(const std::optional<std::string>& token) { game_.ExecuteClient(token); }

void LauncherActions::onGameStartClicked() { game_.RequestToken(); }
void LauncherActions::onBackupUiSettingClicked() { uiTool_.start(); }
void LauncherActions::onResetConfigClicked() { game_.chooseReset(); }
void LauncherActions::onCancelResetConfigClicked() { game_.cancelReset(); }
void LauncherActions::onFullScreenModeClicked(bool checked) { screenMode_.onCheckBoxClicked(checked); }

void LauncherActions::onPageRootLoaded() { screenMode_.readIntoCheckBox(); }
void LauncherActions::startUnattendedPatch() { runs_.startUnattendedPatch(); }

void LauncherActions::onNotification(Notification message) { runs_.onNotification(message); }

}  // namespace zanth
