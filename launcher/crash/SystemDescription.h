// What the dump says about the machine: the system information record and
// its text (the kernel's uname fields), gathered once at install time.
#pragma once

#include <cstddef>

#include "crash/MinidumpLayout.h"

namespace zanth {

struct SystemDescription {
    static constexpr std::size_t kTextUnits = 512;

    minidump::SystemInfo info{};  // csdVersionRva filled in by the writer
    char16_t text[kTextUnits] = {};
    std::size_t textUnits = 0;
};

// Not signal-safe (uname, sysconf, cpuid): call it while installing.
void describeSystem(SystemDescription& out);

}  // namespace zanth
