// Reading the process's own memory without faulting on pages that are gone
// or unreadable: through /proc/self/mem, where such a read fails instead.
// Signal-safe (open, lseek, read, close).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zanth {

class MemorySource {
public:
    // Copies exactly length bytes at address into out, or returns false.
    virtual bool read(std::uint64_t address, void* out, std::size_t length) = 0;

protected:
    ~MemorySource() = default;
};

inline constexpr char kSelfMemPath[] = "/proc/self/mem";

class SelfMemory final : public MemorySource {
public:
    SelfMemory();
    ~SelfMemory();
    SelfMemory(const SelfMemory&) = delete;
    SelfMemory& operator=(const SelfMemory&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool read(std::uint64_t address, void* out, std::size_t length) override;

private:
    int fd_ = -1;
};

}  // namespace zanth
