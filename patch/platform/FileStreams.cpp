// File's stream copies, the same on every platform: chunks through read and write.
#include "ErrorStack.h"
#include "File.h"

namespace tavo {

namespace {
constexpr uint32_t kStreamChunk = 4096;
}  // namespace

bool File::copyFromCount(File& source, uint64_t count, uint64_t* copied) {
    if (copied == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    // A 4096-byte buffer on the stack, reused for every chunk.
    uint8_t chunk[kStreamChunk];
    uint64_t total = 0;
    *copied = 0;
    while (total < count) {
        const uint64_t remaining = count - total;
        const uint32_t want = remaining < kStreamChunk ? static_cast<uint32_t>(remaining) : kStreamChunk;
        uint32_t got = 0;
        if (!source.read(chunk, want, &got)) return false;
        // End of the source: the result is true even when fewer than count bytes were copied.
        if (got == 0) break;
        for (uint32_t done = 0; done < got;) {
            uint32_t written = 0;
            // A write that moves nothing ends the copy, so the inner loop cannot spin forever.
            if (!write(chunk + done, got - done, &written) || written == 0) return false;
            done += written;
            // *copied follows each write, so it shows the progress made even when a later step
            // fails.
            total += written;
            *copied = total;
        }
    }
    return true;
}

}  // namespace tavo
