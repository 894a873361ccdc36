// Whole-file copies through File, on every platform.
#include <memory>
#include <new>

#include "ConfinedRoot.h"
#include "ErrorStack.h"
#include "File.h"
#include "FileSystem.h"
#include "OsError.h"

namespace tavo {

namespace {

// 64 KiB per read and per write, taken from the heap.
constexpr uint32_t kCopyChunk = 65536;

// In chunks of 64 KiB; a read or write that moves fewer bytes ends the copy.
bool copyContents(File& in, File& out) {
    uint64_t remaining = 0;
    // The source's size is read once up front; the loop copies exactly that many bytes.
    if (!in.size(&remaining)) return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyChunk]);
    if (!buffer) {
        resetWin32Error(kWinNotEnoughMemory);
        return false;
    }
    while (remaining > 0) {
        // The last chunk is the remainder: a 150000-byte file is copied as 65536, 65536 and 18928.
        const uint32_t chunk = remaining < kCopyChunk ? static_cast<uint32_t>(remaining) : kCopyChunk;
        uint32_t got = 0;
        uint32_t put = 0;
        if (!in.read(buffer.get(), chunk, &got) || got != chunk) return false;
        if (!out.write(buffer.get(), chunk, &put) || put != chunk) return false;
        remaining -= chunk;
    }
    return true;
}

}  // namespace

bool copyFile(const std::string& source, const std::string& destination) {
    File in;
    File out;
    // "wb" truncates the destination or creates it with any missing parent directory. The
    // destination is not opened when the source fails.
    if (!in.open(source.c_str(), "rb", 0) || !out.open(destination.c_str(), "wb", 0)) return false;
    return copyContents(in, out);
}

bool copyFile(const std::string& source, const ConfinedRoot& root, const std::string& destination) {
    File in;
    File out;
    // The destination is resolved beneath the root, and a path leaving the root is refused with
    // the root's code.
    if (!in.open(source.c_str(), "rb", 0) || !out.open(root, destination.c_str(), "wb", 0)) return false;
    return copyContents(in, out);
}

}  // namespace tavo
