/*
 * The default clock of LauncherSettings.
 */
#include "core/LauncherSettings.h"

namespace zanth {

std::tm currentLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace zanth
