/*
 * Turns the page's start and reset buttons and the returned token into a game start. RequestToken
 * asks the page for a token through its GetToken function, guarded by getTokenPending.
 * ExecuteClient receives the answer, builds the command line from the environment's endpoints, the
 * token and resetConfig, and starts the game program, closing the launcher on success. chooseReset
 * and cancelReset close the page's Reset layer and set resetConfig, which only affects the next
 * start.
 */
#include "core/GameStart.h"

#include "core/DebugTrace.h"
#include "core/GameCommandLine.h"
#include "core/LauncherClose.h"
#include "core/PageOperations.h"
#include "core/ProgramPaths.h"

namespace zanth {

namespace {

// Names of page functions called through callPageFunction; kLayerReset is the argument handed to
// LayerClose.
constexpr char kPageGetToken[] = "GetToken";
constexpr char kPageLayerClose[] = "LayerClose";
constexpr char kLayerReset[] = "Reset";

}  // namespace

GameStart::GameStart(LauncherState& state, LauncherView& view, ProgramStarter& starter)
    : state_(state), view_(view), starter_(starter) {}

void GameStart::RequestToken() {
    // A second click while a request is outstanding is ignored; in this file only a failed start
    // clears the flag.
    if (state_.getTokenPending) return;
    state_.getTokenPending = true;
    // loginType goes over as decimal text, e.g. 1 becomes "1".
    callPageFunction(state_, view_, kPageGetToken, std::to_string(state_.loginType));
}

void GameStart::chooseReset() {
    callPageFunction(state_, view_, kPageLayerClose, kLayerReset);
    state_.resetConfig = 1;
    view_.showMessage(kResetChosenText, MessageIcon::Information);
}

void GameStart::cancelReset() {
    callPageFunction(state_, view_, kPageLayerClose, kLayerReset);
    // Cancelling without a prior choice still closes the layer but shows no message.
    if (state_.resetConfig != 1) return;
    state_.resetConfig = 0;
    view_.showMessage(kResetCancelledText, MessageIcon::Information);
}

std::string GameStart::gameProgram() const {
    const EnvironmentState& environment = state_.environment;
    return gameDirectoryFor(folderOf(state_.programPath), environment.type(), environment.variant()) + "/" +
           kGameProgramName;
}

void GameStart::ExecuteClient(const std::optional<std::string>& token) {
    // A token arriving after the close sequence is ignored.
    if (state_.closed) return;
    if (!token) {
        view_.showMessage(kNullTokenText, MessageIcon::Warning);
        closeLauncher(state_, view_);
        return;
    }
    state_.token = *token;
    const std::string program = gameProgram();
    const std::vector<std::string> words =
        gameCommandLine(state_.environment.endpoints(), state_.token, state_.resetConfig);
    // The words hold the login token: the trace names the program only.
    DebugTrace("[Information] game start: %s\n", program.c_str());
    // A started game closes the launcher, which also destroys any update manager.
    if (starter_.start(program, words).started) {
        closeLauncher(state_, view_);
        return;
    }
    // Silent: the start button works again.
    state_.getTokenPending = false;
    state_.updateRunning = false;
}

}  // namespace zanth
