// The write loop both platforms' File shares. A full disk may first show as
// a short count without an error and only the next call says why, so a write
// goes on until every byte is written, a step fails or a step writes nothing.
#pragma once

#include <cstdint>

#include "ErrorStack.h"

namespace tavo {

// step(bytes, count, done, written) writes up to count bytes of bytes (done
// already written before them), sets written, and returns false with its
// reason on the stack when the system refuses.
template <class Step>
bool writeWhole(const void* buffer, uint32_t count, uint32_t* bytesWritten, Step step) {
    if (buffer == nullptr || bytesWritten == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        uint32_t written = 0;
        if (!step(bytes + done, count - done, done, written)) return false;
        if (written == 0) break;
        done += written;
    }
    *bytesWritten = done;
    return true;
}

}  // namespace tavo
