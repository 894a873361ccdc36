// The launcher is started only by the game's boot program: four arguments,
// the first naming the process that started it.
#pragma once

#include <sys/types.h>

namespace zanth {

inline constexpr int kLauncherArgumentCount = 5;  // the program name and four arguments
inline constexpr char kStandaloneStartText[] =
    "런처 프로그램(ZANTH_Launcher.exe)은 단독으로 실행되지 않습니다.";

// True when there are exactly four arguments and the first, read as a
// decimal integer, is `parent`.
bool startedByParent(int argc, const char* const argv[], pid_t parent);

}  // namespace zanth
