#include "LauncherApp.h"

#include <unistd.h>

#include <cstdio>

#include "LauncherDlg.h"
#include "MessageBox.h"
#include "core/DebugTrace.h"
#include "core/Environment.h"
#include "core/StartupRule.h"

extern "C" void zanth_launcher_register_resource(void);

namespace zanth {

namespace {

constexpr int kNoDisplay = 1;

}  // namespace

int CZANTH_LauncherApp::InitInstance(int argc, char** argv) {
    // The toolkit reads no options from the command line: its words are the boot program's.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "ZANTH_Launcher: no display to open the window on\n");
        return kNoDisplay;
    }
    zanth_launcher_register_resource();
    setTraceEnabled(true);  // until the environment's choice

    if (!startedByParent(argc, argv, getppid())) {
        showMessageBox(nullptr, kLauncherTitle, kStandaloneStartText, MessageIcon::Error);
        return 0;
    }
    CZANTH_LauncherDlg dialog(argc, argv);
    dialog.DoModal();
    return 0;
}

}  // namespace zanth
