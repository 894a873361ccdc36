// ZANTH_Launcher: the window the player sees; started by the game's boot program.
#include "LauncherApp.h"

int main(int argc, char** argv) { return zanth::CZANTH_LauncherApp().InitInstance(argc, argv); }
