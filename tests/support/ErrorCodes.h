// What the platform tests read back after a call: the calling thread's error
// codes and how long the call took.
#pragma once

#include <chrono>
#include <vector>

#include "platform/ErrorStack.h"

namespace tavotest {

inline std::vector<int> errorsNewestFirst() {
    std::vector<int> codes;
    tavo::copyErrors(codes);
    return codes;
}

// A raw operating-system error as the stack holds it: the marker above the number.
inline std::vector<int> rawThenMarker(int win32) { return {tavo::kErrRawOsMarker, win32}; }

inline long long elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

}  // namespace tavotest
