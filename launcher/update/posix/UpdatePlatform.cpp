/*
 * POSIX side of the platform interface. SIGINT and SIGTERM call the stored callback through a
 * C-linkage handler, and downloads default to $HOME/Documents, or ./Documents without HOME.
 * Arguments pass through unchanged.
 */
#include "update/UpdatePlatform.h"

#include <csignal>
#include <cstdlib>

namespace zanth {

namespace {

void (*g_onInterrupt)() = nullptr;

extern "C" void interrupted(int) {
    if (g_onInterrupt != nullptr) g_onInterrupt();
}

}  // namespace

void installInterruptHandler(void (*onInterrupt)()) {
    g_onInterrupt = onInterrupt;
    struct sigaction action {};
    action.sa_handler = interrupted;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string defaultDocumentsFolder() {
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/Documents";
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

// Terminals here take UTF-8 as it is.
void prepareConsole() {}

}  // namespace zanth
