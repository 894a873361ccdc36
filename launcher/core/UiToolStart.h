// The game's UI settings backup and restore tool "zanthconfig.exe" next to the
// launcher: a running copy is ended, the page is asked for the user's data,
// and the tool is started with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/LauncherSettings.h"
#include "core/LauncherState.h"
#include "core/LauncherView.h"
#include "core/ProgramStarter.h"

namespace zanth {

inline constexpr char kUiToolProgramName[] = "zanthconfig.exe";
inline constexpr auto kPageDataWait = std::chrono::milliseconds(2000);
inline constexpr char kUiToolStartFailedText[] =
    "UI 설정 백업/복원 프로그램(zanthconfig.exe)을 실행하는데 문제가 발생하였습니다.\n"
    "문제 지속 시 1:1 메일 문의로 문의하시기 바랍니다.";

// The page's SetData(text, number): a null text clears the data. Either way
// the waiting tool start is told that the answer came.
void storePageData(LauncherState& state, const std::optional<std::string>& text, std::uint16_t number);

// The tool's words: the environment type, the page's text and number, the
// low 32 bits of hhmmss x process id, and the local date and time run together.
std::vector<std::string> uiToolParameters(int type, const std::string& text, std::uint16_t number,
                                          const std::tm& localTime, pid_t processId);

class UiToolStart {
public:
    UiToolStart(LauncherState& state, LauncherView& view, const LauncherSettings& settings,
                ProgramStarter& starter);

    // "btnBackupUISetting"
    void start();

private:
    void endRunningCopy();

    LauncherState& state_;
    LauncherView& view_;
    const LauncherSettings& settings_;
    ProgramStarter& starter_;
};

}  // namespace zanth
