// The launcher's side of the page's script bridge: the external methods on
// window.external and the click events of named elements, each a row of a
// table, with the arguments checked before anything runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/BridgeMessage.h"
#include "core/LauncherHooks.h"
#include "core/LauncherState.h"

namespace zanth {

// What the bridge asks of the window itself.
class BridgeWindow {
public:
    virtual ~BridgeWindow() = default;
    virtual void launcherHidden() = 0;
    virtual void launcherClose() = 0;
};

// SetType: n mod 2 for a positive n, else 0.
int loginTypeFor(std::int32_t n);
// What GetType answers: the environment type as an unsigned 16-bit number.
std::uint16_t typeForPage(int environmentType);

class ScriptBridge {
public:
    ScriptBridge(LauncherState& state, LauncherHooks& hooks, BridgeWindow& window)
        : state_(state), hooks_(hooks), window_(window) {}

    // Runs the method or click handler; false for an unknown name or
    // arguments of the wrong number or type (nothing runs then).
    bool deliver(const BridgeMessage& message);

    // The ids of the elements whose clicks the window handles.
    static std::vector<std::string> clickIds();

private:
    struct MethodRow;
    struct ClickRow;
    static const MethodRow kMethods[];
    static const ClickRow kClicks[];

    bool call(const BridgeMessage& message);
    bool click(const BridgeMessage& message);

    LauncherState& state_;
    LauncherHooks& hooks_;
    BridgeWindow& window_;
};

}  // namespace zanth
