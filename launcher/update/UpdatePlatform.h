// What zanth-update asks of its platform: the interrupt, the Documents folder,
// its command line in UTF-8 and a console that shows UTF-8.
#pragma once

#include <string>
#include <vector>

namespace zanth {

// `onInterrupt` runs on Ctrl-C or a request to end; it only sets a flag.
void installInterruptHandler(void (*onInterrupt)());
// Where downloads go by default: ~/Documents on Linux, the Documents known
// folder on Windows.
std::string defaultDocumentsFolder();
// The command line's words in UTF-8 (Windows hands main() the ANSI code page).
std::vector<std::string> utf8Arguments(int argc, char** argv);
// The console shows the UTF-8 the program writes.
void prepareConsole();

}  // namespace zanth
