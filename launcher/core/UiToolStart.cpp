/*
 * Starts the UI settings backup and restore tool from the launcher program's folder. start first
 * ends a running copy, then calls the page's SetData and keeps the window loop running until
 * storePageData sets the shared dataSignalled flag or kPageDataWait passes. With data, the tool
 * gets the words from uiToolParameters; without data, it starts with none. A failed start shows a
 * topmost warning.
 */
#include "core/UiToolStart.h"

#include <unistd.h>

#include <cstdio>

#include "core/DebugTrace.h"
#include "core/PageOperations.h"
#include "core/ProcessTable.h"
#include "core/ProgramPaths.h"

namespace zanth {

namespace {

constexpr char kPageSetData[] = "SetData";
constexpr int kTimeBase = 100;  // hh, mm and ss as decimal digit pairs
constexpr int kYearBase = 1900;

}  // namespace

void storePageData(LauncherState& state, const std::optional<std::string>& text, std::uint16_t number) {
    state.dataText = text.value_or(std::string());
    // Without text the number is dropped too, so a null answer leaves empty text and 0.
    state.dataNumber = text ? number : 0;
    state.dataSignalled = true;
}

std::vector<std::string> uiToolParameters(int type, const std::string& text, std::uint16_t number,
                                          const std::tm& localTime, pid_t processId) {
    const std::uint64_t hhmmss = static_cast<std::uint64_t>(
        (localTime.tm_hour * kTimeBase + localTime.tm_min) * kTimeBase + localTime.tm_sec);
    // The product is taken in 64 bits and then cast down, which keeps its low 32 bits. For
    // example, 13:05:09 gives 130509, and with process id 40000 the product 5,220,360,000 becomes
    // 925,392,704.
    const std::uint32_t stamp = static_cast<std::uint32_t>(hhmmss * static_cast<std::uint64_t>(processId));
    char dateAndTime[32] = {};
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted; the result is 14 digits,
    // year first.
    std::snprintf(dateAndTime, sizeof dateAndTime, "%04d%02d%02d%02d%02d%02d", localTime.tm_year + kYearBase,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                  localTime.tm_sec);
    return {std::to_string(type), text, std::to_string(number), std::to_string(stamp), dateAndTime};
}

UiToolStart::UiToolStart(LauncherState& state, LauncherView& view, const LauncherSettings& settings,
                         ProgramStarter& starter)
    : state_(state), view_(view), settings_(settings), starter_(starter) {}

void UiToolStart::endRunningCopy() {
    const std::vector<pid_t> running =
        processesNamedLike(listProcesses(), kUiToolProgramName, getpid(), getuid(), MatchScope::First);
    if (terminateProcesses(running) > 0) DebugTrace("[Information] ended a running %s\n", kUiToolProgramName);
}

void UiToolStart::start() {
    if (state_.closed) return;
    endRunningCopy();
    const std::string program = folderOf(state_.programPath) + "/" + kUiToolProgramName;

    // The page answers through SetData while the main loop keeps running.
    callPageFunction(state_, view_, kPageSetData);
    // On timeout the text is cleared so the tool starts without words. The flag is reset either
    // way so the next start waits anew.
    if (!view_.runLoopUntil([this] { return state_.dataSignalled; }, kPageDataWait)) state_.dataText.clear();
    state_.dataSignalled = false;

    std::vector<std::string> words;
    if (!state_.dataText.empty())
        words = uiToolParameters(state_.environment.type(), state_.dataText, state_.dataNumber,
                                 settings_.localTime(), settings_.processId());
    if (!starter_.start(program, words).started) {
        MessageOptions options;
        options.topMost = true;
        view_.showMessage(kUiToolStartFailedText, MessageIcon::Warning, options);
    }
}

}  // namespace zanth
