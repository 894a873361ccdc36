/*
 * True only when the address's last character is an even digit; anything else, empty included,
 * gives false.
 */
#include "core/UnattendedVariant.h"

namespace zanth {

bool variantFromAddress(const std::string& address) {
    if (address.empty()) return false;
    const char last = address.back();
    if (last < '0' || last > '9') return false;
    return (last - '0') % 2 == 0;
}

}  // namespace zanth
