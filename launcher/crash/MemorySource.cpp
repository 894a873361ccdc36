/*
 * Opens the process's own memory file once for each SelfMemory, then copies address ranges out of
 * it and loops over partial reads. If the open failed, every read returns false.
 */
#include "crash/MemorySource.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace zanth {

SelfMemory::SelfMemory() : fd_(::open(kSelfMemPath, O_RDONLY | O_CLOEXEC)) {}

SelfMemory::~SelfMemory() {
    if (fd_ >= 0) ::close(fd_);
}

bool SelfMemory::read(std::uint64_t address, void* out, std::size_t length) {
    if (fd_ < 0) return false;
    // Addresses above the signed offset range are kernel space: never ours.
    constexpr std::uint64_t kMaxOffset = ~std::uint64_t{0} >> 1;
    // Keeps address + length inside the off_t range. For example, address 0x7ffffffffffffff0 with
    // length 32 is refused, because only 15 bytes remain below the maximum.
    if (address > kMaxOffset || length > kMaxOffset - address) return false;
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < length) {
        if (::lseek(fd_, static_cast<off_t>(address + done), SEEK_SET) < 0) return false;
        const ssize_t n = ::read(fd_, bytes + done, length - done);
        // An interrupted read is retried. A result of 0 or an error means the range cannot be
        // copied whole.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace zanth
