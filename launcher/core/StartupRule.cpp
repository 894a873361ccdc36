/*
 * Checks how the launcher was started, from argc and argv[1].
 */
#include "core/StartupRule.h"

#include "platform/DecimalText.h"

namespace zanth {

bool startedByParent(int argc, const char* const argv[], pid_t parent) {
    // argc is checked first, so argv[1] exists.
    return argc == kLauncherArgumentCount && argv != nullptr && tavo::leadingDecimalInt(argv[1]) == parent;
}

}  // namespace zanth
