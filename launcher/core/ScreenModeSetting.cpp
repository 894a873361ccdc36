/*
 * Connects the full-screen check box to the screen-mode value in the game's config file below the
 * Documents folder. readIntoCheckBox reads the value into LauncherState, then sets the box from
 * checkBoxState. onCheckBoxClicked stores the new state and writes "2" or "0" back. Both skip the
 * file when the Documents folder is unknown, and a failed read or write shows an error message
 * ending in the cause number.
 */
#include "core/ScreenModeSetting.h"

#include "core/DocumentsFolder.h"
#include "core/GameConfigFile.h"
#include "platform/DecimalText.h"

namespace zanth {

namespace {

constexpr char kReadFailed[] = "'ZANTH.cfg' 파일의 설정 가져오기 실패.\n[CStdioFile exception = ";
constexpr char kWriteFailed[] = "'ZANTH.cfg' 파일의 설정 변경 실패.\n[CStdioFile exception = ";
constexpr char kCheckedValue[] = "2";
constexpr char kUncheckedValue[] = "0";

}  // namespace

ScreenModeSetting::ScreenModeSetting(LauncherState& state, LauncherView& view,
                                     const LauncherSettings& settings)
    : state_(state), view_(view), settings_(settings) {}

std::string ScreenModeSetting::configPath() const {
    const std::string folder = gameDocumentsFolder(settings_.documentsFolder());
    return folder.empty() ? std::string() : folder + "/" + kConfigFileName;
}

void ScreenModeSetting::showFileError(const char* what, int cause) {
    MessageOptions options;
    options.title = kConfigErrorTitle;
    options.ownerless = true;
    // Closes the bracket that the message text opens: kReadFailed + "5" + "]".
    view_.showMessage(what + std::to_string(cause) + "]", MessageIcon::Error, options);
}

void ScreenModeSetting::readIntoCheckBox() {
    const std::string path = configPath();
    if (!path.empty()) {
        const ScreenModeRead read = ReadScreenMode(path);
        if (read.outcome == ScreenModeRead::Outcome::Failed) {
            showFileError(kReadFailed, read.cause);
        } else if (read.outcome == ScreenModeRead::Outcome::Read) {
            // An empty value clears the box. Otherwise its leading number decides: "2" sets
            // screenMode 2 and checks the box.
            if (read.value.empty()) {
                state_.checkBoxState = 0;
            } else {
                state_.screenMode = tavo::leadingDecimalInt(read.value);
                // 0 or less keeps the box as it was.
                if (state_.screenMode > 0) state_.checkBoxState = 1;
            }
        }
    }
    // Runs even when the file was skipped or failed, so the box shows the state held before.
    view_.setChecked(kFullScreenCheckBox, state_.checkBoxState == 1);
}

void ScreenModeSetting::onCheckBoxClicked(bool checked) {
    // The state changes before the path check, so it holds even when nothing is written.
    state_.checkBoxState = checked ? 1 : 0;
    const std::string path = configPath();
    if (path.empty()) return;
    const ScreenModeWrite written = WriteScreenMode(path, checked ? kCheckedValue : kUncheckedValue);
    if (written.outcome == ScreenModeWrite::Outcome::Failed) showFileError(kWriteFailed, written.cause);
}

}  // namespace zanth
