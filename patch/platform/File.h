// A handle-based file of raw bytes with 64-bit positions. Paths are UTF-8 and
// may use '/' or '\' as separators.
#pragma once

#include <cstdint>

#include "codes/Codes.h"

namespace tavo {

class ConfinedRoot;

class File {
public:
    File() = default;
    virtual ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // origin: 0 begin, 1 current, 2 end. False (nothing pushed) on a missing
    // out argument, a bad origin or a failed move.
    virtual bool seek(int64_t offset, int origin, uint64_t* newPosition);
    // One system read of up to `count` bytes (no loop for short transfers).
    virtual bool read(void* buffer, uint32_t count, uint32_t* bytesRead);
    // Writes go on over short counts until every byte is written or the
    // system reports why not (a full disk first shows as a short count).
    virtual bool write(const void* buffer, uint32_t count, uint32_t* bytesWritten);
    // Positional read; the file position is left where it was.
    virtual bool readAt(void* buffer, uint32_t count, uint32_t* bytesRead, uint64_t offset);

    // Modes "rb", "wb", "r+b", "w+b" (only the character right after 'r' or
    // 'w' is examined). Writing modes create a missing parent directory; when
    // the file exists, is not read-only and still cannot be opened, the open
    // is retried `retries` times 100 ms apart.
    bool open(const char* path, const char* mode, int retries);
    // The same for a path relative to `root`, resolved beneath it; a path that
    // would leave the root is refused at once with the root's code.
    bool open(const ConfinedRoot& root, const char* relative, const char* mode, int retries);
    void close();
    bool isOpen() const { return handle_ != kNoHandle; }
    // False (nothing pushed) on a missing out argument or a failed query.
    bool size(uint64_t* out);
    bool writeAt(const void* buffer, uint32_t count, uint32_t* bytesWritten, uint64_t offset);
    // Flushes written data to the device.
    bool flush();

protected:
    // The system's handle of the open file: a descriptor, or a Windows HANDLE
    // (whose invalid value is -1 as well).
    static constexpr intptr_t kNoHandle = -1;
    intptr_t handle_ = kNoHandle;
};

}  // namespace tavo
