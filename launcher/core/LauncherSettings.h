// What the launcher's decisions take from their surroundings, so that tests
// can point them at their own folders, clock and process id.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>

#include "core/DocumentsFolder.h"
#include "core/UnattendedVariant.h"

namespace zanth {

std::tm currentLocalTime();

struct LauncherSettings {
    // The patch library; empty: libtavoPatch.so in the launcher's program folder.
    std::string libraryPath;
    std::function<std::string()> documentsFolder = zanth::documentsFolder;
    // The variant an unattended run uses (by the parity of this machine's address).
    std::function<bool()> unattendedVariant = [] { return variantFromAddress(firstIpv4Address()); };
    std::function<std::tm()> localTime = currentLocalTime;
    std::function<pid_t()> processId = [] { return getpid(); };
};

}  // namespace zanth
