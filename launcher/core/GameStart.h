// Starting the game: the token request to the page, the reset option, and
// the start of the game program with the environment's endpoints, after which
// the launcher closes.
#pragma once

#include <optional>
#include <string>

#include "core/LauncherState.h"
#include "core/LauncherView.h"
#include "core/ProgramStarter.h"

namespace zanth {

inline constexpr char kNullTokenText[] =
    "게임 클라이언트를 실행할 수 없습니다.\n에러: 인증 결과에 문제가 있습니다.";
inline constexpr char kResetChosenText[] = "초기화 설정을 완료하였습니다.";
inline constexpr char kResetCancelledText[] = "초기화 설정을 취소 하였습니다.";

class GameStart {
public:
    GameStart(LauncherState& state, LauncherView& view, ProgramStarter& starter);

    // "btnGameStart": at most one token request is outstanding.
    void RequestToken();
    void chooseReset();  // "btnResetConfig"
    void cancelReset();  // "btnCancelResetConfig"
    // nullopt for a null token.
    void ExecuteClient(const std::optional<std::string>& token);

    // "zanth.exe" in the game folder of the environment and variant.
    std::string gameProgram() const;

private:
    LauncherState& state_;
    LauncherView& view_;
    ProgramStarter& starter_;
};

}  // namespace zanth
