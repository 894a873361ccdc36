/*
 * Wraps the view's page operations so that empty texts are skipped and a failed page call clears
 * the shared pending token flag.
 */
#include "core/PageOperations.h"

namespace zanth {

void setPageElementText(LauncherView& view, const std::string& id, const std::string& text) {
    if (!text.empty()) view.setElementText(id, text);
}

bool callPageFunction(LauncherState& state, LauncherView& view, const std::string& name,
                      const std::string& argument) {
    if (view.callPageFunction(name, argument)) return true;
    state.getTokenPending = false;
    return false;
}

}  // namespace zanth
