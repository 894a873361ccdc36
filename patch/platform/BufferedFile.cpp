#include "BufferedFile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <zlib.h>

#include "ErrorStack.h"

namespace tavo {

namespace {
constexpr uint64_t kNoWindow = UINT64_MAX;
// A read at least this large that the window does not hold goes straight into
// the caller's buffer: staging it in the cache first would pass every byte
// through memory once more (the cache is far larger than the processor's).
constexpr uint32_t kDirectReadBytes = 64 * 1024;
// What a smaller read that misses brings into the window, at least. Filling
// all 30 MiB at once left the window's bytes out of the processor's caches by
// the time they were copied out.
constexpr uint32_t kFillBytes = 64 * 1024;
}  // namespace

BufferedFile::BufferedFile() {
    for (uint32_t capacity = kCacheCapacity; capacity >= kMinCacheCapacity; capacity /= 2) {
        if (allocateCache(capacity)) return;
    }
}

BufferedFile::BufferedFile(uint32_t cacheCapacity) {
    if (cacheCapacity > 0) allocateCache(cacheCapacity);
}

BufferedFile::~BufferedFile() = default;

bool BufferedFile::allocateCache(uint32_t capacity) {
    dropWindow();
    cache_.reset();
    capacity_ = 0;
    // Left uninitialised: a 30 MiB cache must not be touched before it is used.
    cache_.reset(new (std::nothrow) uint8_t[capacity]);
    if (!cache_) return false;
    capacity_ = capacity;
    return true;
}

void BufferedFile::dropWindow() {
    windowOffset_ = kNoWindow;
    windowLength_ = 0;
}

bool BufferedFile::open(const char* path, const char* mode, int retries) {
    dropWindow();
    return File::open(path, mode, retries);
}

void BufferedFile::account(const void* data, uint32_t n) {
    bytesRead_ += n;
    crc_ = static_cast<uint32_t>(crc32(crc_, static_cast<const Bytef*>(data), n));
}

bool BufferedFile::read(void* buffer, uint32_t count, uint32_t* bytesRead) {
    if (!File::read(buffer, count, bytesRead)) return false;
    account(buffer, *bytesRead);
    return true;
}

bool BufferedFile::write(const void* buffer, uint32_t count, uint32_t* bytesWritten) {
    if (!File::write(buffer, count, bytesWritten)) return false;
    dropWindow();  // the cached range may hold the bytes just replaced
    if (*bytesWritten > 0) {
        crc_ = static_cast<uint32_t>(crc32(crc_, static_cast<const Bytef*>(buffer), *bytesWritten));
    }
    return true;
}

bool BufferedFile::readAtUncached(void* buffer, uint32_t count, uint32_t* bytesRead, uint64_t offset) {
    return File::readAt(buffer, count, bytesRead, offset);
}

// Reads up to `limit` bytes at `offset`, never beyond the end of data. A
// single system read may stop short of a large request, so this reads until
// the amount is in or the file ends.
bool BufferedFile::readUpToEnd(uint8_t* out, uint32_t limit, uint64_t offset, uint32_t* filled) {
    const uint64_t available = endOfData_ - offset;
    const uint32_t amount = available < limit ? static_cast<uint32_t>(available) : limit;
    *filled = 0;
    while (*filled < amount) {
        uint32_t got = 0;
        if (!File::readAt(out + *filled, amount - *filled, &got, offset + *filled)) return false;
        if (got == 0) break;
        *filled += got;
    }
    return true;
}

bool BufferedFile::fillCache(uint64_t offset, uint32_t count) {
    dropWindow();
    const uint32_t amount = std::min(capacity_, std::max(count, kFillBytes));
    uint32_t filled = 0;
    if (!readUpToEnd(cache_.get(), amount, offset, &filled)) return false;
    windowOffset_ = offset;
    windowLength_ = filled;
    return true;
}

// Written without offset + count, which could wrap for offsets near 2^64.
uint64_t BufferedFile::heldFrom(uint64_t offset) const {
    if (windowOffset_ == kNoWindow || offset < windowOffset_ || offset - windowOffset_ >= windowLength_)
        return 0;
    return windowLength_ - (offset - windowOffset_);
}

// The part the window holds comes from it, the rest straight from the file.
bool BufferedFile::readDirect(uint8_t* out, uint32_t count, uint64_t offset, uint32_t* bytesRead) {
    // The end of data may have moved below the window's end since it was filled.
    const auto held =
        static_cast<uint32_t>(std::min<uint64_t>({count, heldFrom(offset), endOfData_ - offset}));
    if (held > 0) std::memcpy(out, cache_.get() + (offset - windowOffset_), held);
    uint32_t got = 0;
    if (!readUpToEnd(out + held, count - held, offset + held, &got)) return false;
    *bytesRead = held + got;
    account(out, *bytesRead);
    return true;
}

bool BufferedFile::readAt(void* buffer, uint32_t count, uint32_t* bytesRead, uint64_t offset) {
    if (buffer == nullptr || bytesRead == nullptr) {
        resetError(kErrMissingArgument);
        return false;
    }
    if (!cache_) {
        if (!File::readAt(buffer, count, bytesRead, offset)) return false;
        account(buffer, *bytesRead);
        return true;
    }
    const uint64_t held = heldFrom(offset);
    if (held == 0 || count > held) {
        if (offset >= endOfData_) {
            *bytesRead = 0;
            return true;
        }
        if (count >= kDirectReadBytes)
            return readDirect(static_cast<uint8_t*>(buffer), count, offset, bytesRead);
        if (count > capacity_ && !allocateCache(count)) {
            pushError(kErrCacheAllocation);
            return false;
        }
        if (!fillCache(offset, count)) return false;
    }
    // Only bytes that exist are delivered when the range reaches past the data.
    const auto delivered = static_cast<uint32_t>(std::min<uint64_t>(count, heldFrom(offset)));
    std::memcpy(buffer, cache_.get() + (offset - windowOffset_), delivered);
    *bytesRead = delivered;
    account(buffer, delivered);
    return true;
}

}  // namespace tavo
