#include "core/StartupRule.h"

#include "core/DecimalText.h"

namespace zanth {

bool startedByParent(int argc, const char* const argv[], pid_t parent) {
    return argc == kLauncherArgumentCount && argv != nullptr && leadingDecimalInteger(argv[1]) == parent;
}

}  // namespace zanth
