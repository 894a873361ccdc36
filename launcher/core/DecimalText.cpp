/*
 * Reads with strtoll, which saturates at the long long range, then clamps to int; "99999999999"
 * gives INT_MAX.
 */
#include "core/DecimalText.h"

#include <climits>
#include <cstdlib>

namespace zanth {

int leadingDecimalInteger(const char* text) {
    if (text == nullptr) return 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace zanth
