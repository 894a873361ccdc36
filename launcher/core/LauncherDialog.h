// The launcher window's decisions, without the toolkit: start-up choice,
// navigation and the page test, the script bridge, input filtering, the close
// confirmation and the update run's messages. The GTK window feeds it events
// and carries out what it asks through LauncherView.
#pragma once

#include <string>

#include "core/InputFilter.h"
#include "core/LauncherHooks.h"
#include "core/LauncherState.h"
#include "core/LauncherView.h"
#include "core/ScriptBridge.h"

namespace zanth {

inline constexpr char kWebServerFailureText[] =
    "런처 웹서버와의 연결에 실패하여 프로그램을 종료 합니다.\n문제 지속 시 1:1 메일 문의로 문의하시기 "
    "바랍니다.";
inline constexpr char kCloseQuestionText[] = "런처를 종료하시겠습니까?";
// The page test: the root page's text must name the game.
inline constexpr char kGameName[] = "ZANTH";
// The local waiting page, shown until the page root arrives.
inline constexpr char kWaitingPageScheme[] = "zanth-launcher";
inline constexpr char kWaitingPageUri[] = "zanth-launcher://waiting/index.html";

class LauncherDialog final : private BridgeWindow {
public:
    LauncherDialog(LauncherState& state, LauncherView& view, LauncherHooks& hooks, InputFilter filter);

    // Window initialisation with the second and third command-line
    // arguments: environment, endpoints and trace switch.
    void initialise(const char* typeArgument, const char* overrideArgument);
    std::string title() const { return state_.environment.title(); }
    // Where the window navigates when first shown.
    std::string pageRoot() const { return state_.environment.pageRoot(); }
    // Only the page root's origin and the waiting page get window.external.
    bool bridgeAllowedFor(const std::string& pageUri) const;

    // A load that failed, other than one the page cancelled by navigating on:
    // for the page root, the web-server failure message and the launcher closes.
    void onLoadFailed(const std::string& uri);
    // A document finished loading. True for the page root: its text must
    // then be read and handed to onPageRootText.
    bool onDocumentComplete(const std::string& uri);
    void onPageRootText(const std::string& rootText);

    // A message of the page's bridge; `pageUri` is the page it came from.
    // False when it was refused.
    bool onBridgeMessage(const std::string& pageUri, const std::string& json);

    // True when the key is swallowed.
    bool onKey(const KeyPress& press);
    ButtonAction onButton(const ButtonPress& press) { return filter_.onPress(press); }
    // True when the window is to be dragged from here on.
    bool onPointerMotion(int x, int y) { return filter_.onMotion(x, y); }
    void onButtonRelease() { filter_.onRelease(); }
    // The window manager's close, or Alt+F4.
    void onCloseRequest();

    // Hands the update run's queued messages to the hooks, in order.
    void drainNotifications();

private:
    void launcherHidden() override;
    void launcherClose() override;
    void fillCheckBox();
    bool confirmClose();

    LauncherState& state_;
    LauncherView& view_;
    LauncherHooks& hooks_;
    InputFilter filter_;
    ScriptBridge bridge_;
};

}  // namespace zanth
