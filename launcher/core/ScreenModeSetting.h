// The page's check box "cbFullScreenMode" and the game's screen mode: read
// when the page root has loaded, written on each click.
#pragma once

#include <string>

#include "core/LauncherSettings.h"
#include "core/LauncherState.h"
#include "core/LauncherView.h"

namespace zanth {

inline constexpr char kFullScreenCheckBox[] = "cbFullScreenMode";
inline constexpr char kConfigErrorTitle[] = "설정 파일 오류";

class ScreenModeSetting {
public:
    ScreenModeSetting(LauncherState& state, LauncherView& view, const LauncherSettings& settings);

    // Reads the screen mode into the check box state and fills the page's box.
    void readIntoCheckBox();
    void onCheckBoxClicked(bool checked);

    // "ZANTH.cfg" below the Documents folder; empty when that is unknown.
    std::string configPath() const;

private:
    void showFileError(const char* what, int cause);

    LauncherState& state_;
    LauncherView& view_;
    const LauncherSettings& settings_;
};

}  // namespace zanth
