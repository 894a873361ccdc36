// CZANTH_LauncherApp: the launcher program's start-up. The command line must
// come from the game's boot program; then the window runs until it closes.
#pragma once

namespace zanth {

class CZANTH_LauncherApp {
public:
    // Returns the program's exit code.
    int InitInstance(int argc, char** argv);
};

}  // namespace zanth
