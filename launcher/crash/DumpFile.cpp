/*
 * Writes the minidump through a raw descriptor using only write and lseek, keeping the offset in
 * position_ and a failure flag ok_ that stays false once set. Every write first passes reserve,
 * which fails once the file would exceed 2^32 bytes, the range 32-bit RVAs can address.
 * writeMemory hands live memory straight to write(), so an unreadable page comes back as EFAULT
 * rather than a signal. rewriteAtStart seeks to offset 0 for the header and directory, then puts
 * position_ back.
 */
#include "crash/DumpFile.h"

#include <cerrno>

#include <unistd.h>

namespace zanth {

namespace {

constexpr std::uint64_t kMaxDumpBytes = std::uint64_t{1} << 32;
constexpr std::size_t kZeroBlockBytes = 4096;
const unsigned char kZeros[kZeroBlockBytes] = {};

}  // namespace

bool DumpFile::reserve(std::size_t length) {
    // Written as a subtraction so position_ + length cannot overflow; position_ never passes
    // kMaxDumpBytes because each advance was checked here first.
    if (!ok_ || length > kMaxDumpBytes - position_) ok_ = false;
    return ok_;
}

long DumpFile::writeOnce(const void* data, std::size_t length) {
    for (;;) {
        const ssize_t n = ::write(fd_, data, length);
        if (n >= 0) return static_cast<long>(n);
        // EINTR is retried; other errors come back negative so writeMemory can tell EFAULT apart.
        if (errno != EINTR) return -errno;
    }
}

bool DumpFile::write(const void* data, std::size_t length) {
    if (!reserve(length)) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < length) {
        const long n = writeOnce(bytes + done, length - done);
        // A count of 0 is treated as failure too, so a write that makes no progress cannot loop
        // forever.
        if (n <= 0) return ok_ = false;
        done += static_cast<std::size_t>(n);
    }
    position_ += length;
    return true;
}

bool DumpFile::writeZeros(std::size_t length) {
    while (length > 0) {
        const std::size_t piece = length < kZeroBlockBytes ? length : kZeroBlockBytes;
        if (!write(kZeros, piece)) return false;
        length -= piece;
    }
    return true;
}

bool DumpFile::writeMemory(std::uint64_t address, std::size_t length) {
    if (!reserve(length)) return false;
    std::size_t done = 0;
    while (done < length) {
        const std::uint64_t at = address + done;
        const long n = writeOnce(reinterpret_cast<const void*>(at), length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            position_ += static_cast<std::uint64_t>(n);
            continue;
        }
        // write() reports an unreadable source page as EFAULT instead of
        // faulting: that page becomes zeros.
        if (n != -EFAULT) return ok_ = false;
        // With pageSize 4096 and at 0x10010, at % 4096 is 16 and 4080 zeros reach the page end;
        // the next copy then starts on the following page.
        const std::size_t toPageEnd = pageSize_ - static_cast<std::size_t>(at % pageSize_);
        const std::size_t zeros = toPageEnd < length - done ? toPageEnd : length - done;
        if (!writeZeros(zeros)) return false;
        done += zeros;
    }
    return true;
}

bool DumpFile::rewriteAtStart(const void* data, std::size_t length) {
    if (!ok_) return false;
    if (::lseek(fd_, 0, SEEK_SET) != 0) return ok_ = false;
    const std::uint64_t end = position_;
    // write() checks its range from offset 0 and advances position_; restoring end keeps
    // position() at the dump's full size.
    position_ = 0;
    const bool written = write(data, length);
    position_ = end;
    return written;
}

}  // namespace zanth
