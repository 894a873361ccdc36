// Which bytes of the crashed thread's stack go into the dump: from just below
// the stack pointer (the red zone holds a leaf function's locals) up through
// its mapping, bounded. After a stack overflow the stack pointer lies in the
// guard gap or on a guard page; the capture then starts at the lowest
// readable mapping above it, the end of the overflowed stack.
#pragma once

#include <cstdint>

#include "crash/ProcessMaps.h"

namespace zanth {

// The amd64 ABI lets a function use this much below the stack pointer.
inline constexpr std::uint64_t kRedZoneBytes = 128;
// Deep recursion captured much beyond this made the debugger itself fail.
inline constexpr std::uint64_t kStackCaptureLimit = 256 * 1024;

struct MemoryRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool empty() const { return end <= start; }
};

class StackLocator final : public MappingVisitor {
public:
    explicit StackLocator(std::uint64_t stackPointer, std::uint64_t limit = kStackCaptureLimit)
        : stackPointer_(stackPointer), limit_(limit) {}

    void visit(const Mapping& mapping) override;
    // Empty when no readable mapping lies at or above the stack pointer.
    MemoryRange range() const { return range_; }

private:
    std::uint64_t stackPointer_;
    std::uint64_t limit_;
    MemoryRange range_;
    bool found_ = false;
};

}  // namespace zanth
