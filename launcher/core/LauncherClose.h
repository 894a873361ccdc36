// The ending shared by every path that closes the launcher: the update run is
// stopped and its thread waited for, then the window's modal run ends.
#pragma once

#include "core/LauncherState.h"
#include "core/LauncherView.h"

namespace zanth {

// Destroys state.patchManager (cancelling a running update and waiting for
// its thread), marks the state closed and ends the dialog with kDialogClosed.
// Later calls do nothing.
void closeLauncher(LauncherState& state, LauncherView& view);

}  // namespace zanth
