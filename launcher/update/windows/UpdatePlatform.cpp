#include "update/UpdatePlatform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "core/DocumentsFolder.h"
#include "platform/windows/WidePath.h"

namespace zanth {

namespace {

void (*g_onInterrupt)() = nullptr;

// Ctrl-C, Ctrl-Break and the console closing all ask for the cancel.
BOOL WINAPI consoleControl(DWORD) {
    if (g_onInterrupt == nullptr) return FALSE;
    g_onInterrupt();
    return TRUE;
}

}  // namespace

void installInterruptHandler(void (*onInterrupt)()) {
    g_onInterrupt = onInterrupt;
    SetConsoleCtrlHandler(consoleControl, TRUE);
}

std::string defaultDocumentsFolder() { return documentsFolder(); }

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i) words.push_back(tavo::utf8Of(wide[i]));
    LocalFree(wide);
    return words;
}

// Lines end in LF as on Linux (no CR LF from text mode), so the output, the
// JSON messages included, is the same bytes on both platforms.
void prepareConsole() {
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace zanth
