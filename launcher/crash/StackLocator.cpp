#include "crash/StackLocator.h"

namespace zanth {

void StackLocator::visit(const Mapping& mapping) {
    // The maps list ascends: the first readable mapping that ends above the
    // stack pointer either holds it or is the lowest one above it.
    if (found_ || !mapping.readable || mapping.end <= stackPointer_) return;
    found_ = true;
    const std::uint64_t belowPointer = stackPointer_ > kRedZoneBytes ? stackPointer_ - kRedZoneBytes : 0;
    range_.start = mapping.start > belowPointer ? mapping.start : belowPointer;
    range_.end = mapping.end - range_.start > limit_ ? range_.start + limit_ : mapping.end;
}

}  // namespace zanth
