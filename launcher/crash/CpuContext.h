// The crashed thread's registers, from the signal handler's ucontext, in the
// dump's AMD64 context record. Signal-safe. Other processors have no record
// here: kCpuContextSupported is false and no dump is written.
#pragma once

#include <cstdint>

#include <ucontext.h>

#include "crash/MinidumpLayout.h"

namespace zanth {

#if defined(__x86_64__)
inline constexpr bool kCpuContextSupported = true;
#else
inline constexpr bool kCpuContextSupported = false;
#endif

// Both do nothing (0) where the processor is not supported.
void contextFromUcontext(const ucontext_t& uc, minidump::ContextAmd64& out);
std::uint64_t stackPointerOf(const ucontext_t& uc);

}  // namespace zanth
