#include "core/ScreenModeSetting.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/DocumentsFolder.h"
#include "core/GameConfigFile.h"

namespace zanth {

namespace {

constexpr char kReadFailed[] = "'ZANTH.cfg' 파일의 설정 가져오기 실패.\n[CStdioFile exception = ";
constexpr char kWriteFailed[] = "'ZANTH.cfg' 파일의 설정 변경 실패.\n[CStdioFile exception = ";
constexpr char kCheckedValue[] = "2";
constexpr char kUncheckedValue[] = "0";

// The leading decimal integer of a text (white space and a sign allowed), 0 without one.
int leadingInteger(const std::string& text) {
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

ScreenModeSetting::ScreenModeSetting(LauncherState& state, LauncherView& view, const LauncherSettings& settings)
    : state_(state), view_(view), settings_(settings) {}

std::string ScreenModeSetting::configPath() const {
    const std::string folder = gameDocumentsFolder(settings_.documentsFolder());
    return folder.empty() ? std::string() : folder + "/" + kConfigFileName;
}

void ScreenModeSetting::showFileError(const char* what, int cause) {
    MessageOptions options;
    options.title = kConfigErrorTitle;
    options.ownerless = true;
    view_.showMessage(what + std::to_string(cause) + "]", MessageIcon::Error, options);
}

void ScreenModeSetting::readIntoCheckBox() {
    const std::string path = configPath();
    if (!path.empty()) {
        const ScreenModeRead read = ReadScreenMode(path);
        if (read.outcome == ScreenModeRead::Outcome::Failed) {
            showFileError(kReadFailed, read.cause);
        } else if (read.outcome == ScreenModeRead::Outcome::Read) {
            if (read.value.empty()) {
                state_.checkBoxState = 0;
            } else {
                state_.screenMode = leadingInteger(read.value);
                // 0 or less keeps the box as it was.
                if (state_.screenMode > 0) state_.checkBoxState = 1;
            }
        }
    }
    view_.setChecked(kFullScreenCheckBox, state_.checkBoxState == 1);
}

void ScreenModeSetting::onCheckBoxClicked(bool checked) {
    state_.checkBoxState = checked ? 1 : 0;
    const std::string path = configPath();
    if (path.empty()) return;
    const ScreenModeWrite written = WriteScreenMode(path, checked ? kCheckedValue : kUncheckedValue);
    if (written.outcome == ScreenModeWrite::Outcome::Failed) showFileError(kWriteFailed, written.cause);
}

}  // namespace zanth
