/*
 * Dispatches messages from the page script by name through two static tables: external methods
 * with fixed argument counts, and element ids whose clicks go to LauncherHooks. deliver drops
 * every message once the state is closed, then sends methods to call and clicks to click; both
 * give false for an unknown name. Method handlers convert their own arguments and act only when
 * each one converts.
 */
#include "core/ScriptBridge.h"

#include "core/UiToolStart.h"

namespace zanth {

namespace {

using Args = std::vector<BridgeValue>;

constexpr int kLoginTypes = 2;

}  // namespace

// 3 gives 1, 4 gives 0, and 0 or -5 gives 0.
int loginTypeFor(std::int32_t n) { return n > 0 ? n % kLoginTypes : 0; }

// The cast wraps modulo 65536, so -1 becomes 65535.
std::uint16_t typeForPage(int environmentType) { return static_cast<std::uint16_t>(environmentType); }

// Each handler checks its own arguments and runs only when they are right.
struct ScriptBridge::MethodRow {
    const char* name;
    std::size_t argumentCount;
    // Returns whether the arguments converted, which is what call reports.
    bool (*run)(ScriptBridge& bridge, const Args& args);
};

struct ScriptBridge::ClickRow {
    const char* id;
    void (*run)(LauncherHooks& hooks, bool checked);
};

const ScriptBridge::MethodRow ScriptBridge::kMethods[] = {
    {"LauncherHidden", 0,
     [](ScriptBridge& b, const Args&) {
         b.window_.launcherHidden();
         return true;
     }},
    {"LauncherClose", 0,
     [](ScriptBridge& b, const Args&) {
         b.window_.launcherClose();
         return true;
     }},
    {"SetType", 1,
     [](ScriptBridge& b, const Args& a) {
         const std::optional<std::int32_t> n = asInt32(a[0]);
         // loginType changes only when the argument is a 32-bit integer.
         if (n) b.state_.loginType = loginTypeFor(*n);
         return n.has_value();
     }},
    {"SetData", 2,
     [](ScriptBridge& b, const Args& a) {
         const auto text = asNullableText(a[0]);
         const std::optional<std::uint16_t> number = asUInt16(a[1]);
         // Nothing is stored unless both the text and the number convert.
         if (text && number) storePageData(b.state_, *text, *number);
         return text && number;
     }},
    {"ExecutePatch", 1,
     [](ScriptBridge& b, const Args& a) {
         const std::optional<bool> variant = asBool(a[0]);
         if (variant) b.hooks_.executePatch(*variant);
         return variant.has_value();
     }},
    {"CancelPatch", 0,
     [](ScriptBridge& b, const Args&) {
         b.hooks_.cancelPatch();
         return true;
     }},
    {"ExecuteClient", 1,
     [](ScriptBridge& b, const Args& a) {
         const auto token = asNullableText(a[0]);
         if (token) b.hooks_.executeClient(*token);
         return token.has_value();
     }},
};

const ScriptBridge::ClickRow ScriptBridge::kClicks[] = {
    {"btnGameStart", [](LauncherHooks& h, bool) { h.onGameStartClicked(); }},
    {"btnBackupUISetting", [](LauncherHooks& h, bool) { h.onBackupUiSettingClicked(); }},
    {"btnResetConfig", [](LauncherHooks& h, bool) { h.onResetConfigClicked(); }},
    {"btnCancelResetConfig", [](LauncherHooks& h, bool) { h.onCancelResetConfigClicked(); }},
    {"cbFullScreenMode", [](LauncherHooks& h, bool checked) { h.onFullScreenModeClicked(checked); }},
};

bool ScriptBridge::call(const BridgeMessage& message) {
    for (const MethodRow& row : kMethods)
        if (message.name == row.name)
            return message.args.size() == row.argumentCount && row.run(*this, message.args);
    return false;
}

bool ScriptBridge::click(const BridgeMessage& message) {
    for (const ClickRow& row : kClicks) {
        if (message.name == row.id) {
            // A known id always succeeds; only cbFullScreenMode uses `checked`.
            row.run(hooks_, message.checked);
            return true;
        }
    }
    return false;
}

std::vector<std::string> ScriptBridge::clickIds() {
    std::vector<std::string> ids;
    // Ids come in table order.
    for (const ClickRow& row : kClicks) ids.emplace_back(row.id);
    return ids;
}

bool ScriptBridge::deliver(const BridgeMessage& message) {
    if (state_.closed) return false;
    return message.kind == BridgeMessage::Kind::Method ? call(message) : click(message);
}

}  // namespace zanth
