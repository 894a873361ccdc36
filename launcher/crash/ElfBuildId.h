// The GNU build id of an ELF image mapped in memory, read from its program
// headers' notes (PT_NOTE, NT_GNU_BUILD_ID): debuggers match the binaries by
// it. Every read goes through a MemorySource, so a damaged or partly mapped
// image yields no id instead of a fault. Signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crash/MemorySource.h"

namespace zanth {

// True when a 64-bit ELF header of this machine's byte order starts at base.
bool isElfImage(MemorySource& memory, std::uint64_t base);

// Copies the build id of the image whose file offset 0 is mapped at base
// into out; returns its length, 0 when there is none, it cannot be read or
// it is longer than capacity.
std::size_t readBuildId(MemorySource& memory, std::uint64_t base, std::uint8_t* out, std::size_t capacity);

}  // namespace zanth
