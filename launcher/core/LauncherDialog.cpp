/*
 * Carries out the window's decisions on state shared with the hooks. The page root must load and
 * its text must contain the game name, or the launcher shows the web-server failure message and
 * closes. A passing root makes the hooks read the screen mode and, in the unattended type, start
 * an update. Bridge messages are accepted only from the page root's origin or the waiting page and
 * handed to the ScriptBridge, which calls back launcherHidden and launcherClose. Keys and mouse
 * presses are decided by the InputFilter.
 */
#include "core/LauncherDialog.h"

#include "core/DebugTrace.h"
#include "core/Environment.h"
#include "core/LauncherClose.h"
#include "core/ScreenModeSetting.h"
#include "core/WebOrigin.h"

namespace zanth {

LauncherDialog::LauncherDialog(LauncherState& state, LauncherView& view, LauncherHooks& hooks,
                               InputFilter filter)
    : state_(state), view_(view), hooks_(hooks), filter_(filter), bridge_(state, hooks, *this) {}

void LauncherDialog::initialise(const char* typeArgument, const char* overrideArgument) {
    state_.environment.chooseAtStart(typeArgument, overrideArgument);
}

bool LauncherDialog::bridgeAllowedFor(const std::string& pageUri) const {
    return sameOrigin(pageUri, pageRoot()) || sameOrigin(pageUri, kWaitingPageUri);
}

void LauncherDialog::onLoadFailed(const std::string& uri) {
    // Failed loads of any other page are ignored.
    if (state_.closed || uri != pageRoot()) return;
    DebugTrace("[Error] the page root could not be loaded: %s\n", uri.c_str());
    view_.showMessage(kWebServerFailureText, MessageIcon::Error);
    closeLauncher(state_, view_);
}

bool LauncherDialog::onDocumentComplete(const std::string& uri) {
    if (state_.closed) return false;
    if (uri == pageRoot()) return true;
    // Another page of ours: the default handling fills the check box.
    if (bridgeAllowedFor(uri)) fillCheckBox();
    return false;
}

void LauncherDialog::onPageRootText(const std::string& rootText) {
    if (state_.closed) return;
    // A root page whose text lacks the game name is treated like a failed load.
    if (rootText.find(kGameName) == std::string::npos) {
        DebugTrace("[Error] the page root does not name the game\n");
        view_.showMessage(kWebServerFailureText, MessageIcon::Error);
        closeLauncher(state_, view_);
        return;
    }
    DebugTrace("[Information] the page root passed the page test\n");
    // Reads the screen mode and fills the check box from it.
    hooks_.onPageRootLoaded();
    // The page and loginCheck.js are never cached (an ephemeral store), so
    // there is nothing to remove before the next start.
    if (state_.environment.type() == kUnattendedType) hooks_.startUnattendedPatch();
}

// checkBoxState 1 checks the box; any other value clears it.
void LauncherDialog::fillCheckBox() { view_.setChecked(kFullScreenCheckBox, state_.checkBoxState == 1); }

bool LauncherDialog::onBridgeMessage(const std::string& pageUri, const std::string& json) {
    // The origin is checked before parsing, so a message from elsewhere is never parsed.
    if (!bridgeAllowedFor(pageUri)) {
        DebugTrace("[Error] bridge message from a page of another origin refused\n");
        return false;
    }
    const std::optional<BridgeMessage> message = parseBridgeMessage(json);
    // A malformed message and one the bridge does not deliver are refused alike.
    if (!message || !bridge_.deliver(*message)) {
        DebugTrace("[Error] bridge message refused\n");
        return false;
    }
    return true;
}

bool LauncherDialog::onKey(const KeyPress& press) {
    switch (filterKey(press)) {
        case KeyAction::Pass:
            return false;
        case KeyAction::Swallow:
            return true;
        case KeyAction::MenuKeyNotice:
            view_.showMessage(kMenuKeyText, MessageIcon::Information);
            return true;
        case KeyAction::RequestClose:
            onCloseRequest();
            return true;
    }
    // Reached only by a value outside the four actions, which is swallowed.
    return true;
}

// Once closed no question is asked; No leaves the launcher running.
bool LauncherDialog::confirmClose() { return !state_.closed && view_.askYesNo(kCloseQuestionText); }

void LauncherDialog::onCloseRequest() {
    if (confirmClose()) closeLauncher(state_, view_);
}

void LauncherDialog::launcherHidden() { view_.minimise(); }

// Unlike onCloseRequest, this close clears updateRunning and asks a running update to cancel
// before closeLauncher destroys the manager.
void LauncherDialog::launcherClose() {
    if (!confirmClose()) return;
    state_.updateRunning = false;
    if (state_.patchManager) state_.patchManager->CancelUpdate();
    closeLauncher(state_, view_);
}

void LauncherDialog::drainNotifications() {
    // Loops without waiting until the queue is empty, moving each message to the hooks in posting
    // order.
    while (std::optional<Notification> message = state_.notifications.tryNext())
        hooks_.onNotification(std::move(*message));
}

}  // namespace zanth
