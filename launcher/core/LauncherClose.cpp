/*
 * Ends the launcher once; later calls return at the closed flag.
 */
#include "core/LauncherClose.h"

namespace zanth {

void closeLauncher(LauncherState& state, LauncherView& view) {
    if (state.closed) return;
    state.closed = true;
    state.patchManager.reset();
    view.endDialog(kDialogClosed);
}

}  // namespace zanth
