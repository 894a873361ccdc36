// The dump being written: a file descriptor, the current offset (the RVA of
// whatever is written next) and whether anything failed. Signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crash/MinidumpLayout.h"

namespace zanth {

class DumpFile {
public:
    DumpFile(int fd, std::size_t pageSize) : fd_(fd), pageSize_(pageSize) {}

    // Each returns false, and every later call too, once a write failed or
    // the file would pass the 4 GiB its offsets can address.
    bool write(const void* data, std::size_t length);
    bool writeZeros(std::size_t length);
    // Copies live memory; pages that cannot be read are written as zeros.
    bool writeMemory(std::uint64_t address, std::size_t length);
    // Writes at the start again (the header and directory come last).
    bool rewriteAtStart(const void* data, std::size_t length);

    template <typename Record>
    bool put(const Record& record) {
        return write(&record, sizeof record);
    }

    std::uint32_t position() const { return static_cast<std::uint32_t>(position_); }
    minidump::Location locationSince(std::uint32_t start) const {
        return minidump::Location{position() - start, start};
    }
    bool ok() const { return ok_; }

private:
    bool reserve(std::size_t length);
    // One write() call; the count written, or -errno.
    long writeOnce(const void* data, std::size_t length);

    int fd_;
    std::size_t pageSize_;
    std::uint64_t position_ = 0;
    bool ok_ = true;
};

}  // namespace zanth
