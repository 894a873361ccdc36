/*
 * Copies the crashed thread's general registers, flags, segment selectors and, when saved, its
 * FXSAVE floating-point state from a Linux x86-64 ucontext into the minidump's AMD64 context
 * record, and reads its stack pointer. A table pairs each gregs index with the byte offset of its
 * 64-bit field, so one loop fills all of them by memcpy. On other processors the record is only
 * zeroed and the stack pointer is 0.
 */
#include "crash/CpuContext.h"

#include <cstddef>
#include <cstring>

namespace zanth {

#if defined(__x86_64__)

namespace {

using minidump::ContextAmd64;

struct RegisterSlot {
    int greg;            // index into uc_mcontext.gregs
    std::size_t offset;  // of the 64-bit field in the context record
};

// Each entry is written on its own, so order does not matter; a register left out here stays zero
// from the memset.
constexpr RegisterSlot kRegisterSlots[] = {
    {REG_RAX, offsetof(ContextAmd64, rax)}, {REG_RCX, offsetof(ContextAmd64, rcx)},
    {REG_RDX, offsetof(ContextAmd64, rdx)}, {REG_RBX, offsetof(ContextAmd64, rbx)},
    {REG_RSP, offsetof(ContextAmd64, rsp)}, {REG_RBP, offsetof(ContextAmd64, rbp)},
    {REG_RSI, offsetof(ContextAmd64, rsi)}, {REG_RDI, offsetof(ContextAmd64, rdi)},
    {REG_R8, offsetof(ContextAmd64, r8)},   {REG_R9, offsetof(ContextAmd64, r9)},
    {REG_R10, offsetof(ContextAmd64, r10)}, {REG_R11, offsetof(ContextAmd64, r11)},
    {REG_R12, offsetof(ContextAmd64, r12)}, {REG_R13, offsetof(ContextAmd64, r13)},
    {REG_R14, offsetof(ContextAmd64, r14)}, {REG_R15, offsetof(ContextAmd64, r15)},
    {REG_RIP, offsetof(ContextAmd64, rip)},
};

// The kernel packs cs, gs and fs (and ss on newer kernels) into one word.
constexpr int kSegmentBits = 16;
constexpr unsigned kSegmentMask = 0xFFFF;
// uc_flags bit telling that the word's top field holds ss.
constexpr unsigned long kSigcontextHasSs = 0x2;

// Field index counts 16-bit steps from the low end: packed 0x0004000300020001 gives 1 for index 0
// (cs), 2 for gs, 3 for fs and 4 for index 3 (ss).
std::uint16_t segmentField(greg_t packed, int index) {
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(packed) >> (index * kSegmentBits) &
                                      kSegmentMask);
}

}  // namespace

void contextFromUcontext(const ucontext_t& uc, ContextAmd64& out) {
    // Zeroing first means whatever is not set below (ss without its flag, the floating-point area
    // without fpregs) reads as 0.
    std::memset(&out, 0, sizeof out);
    const greg_t* gregs = uc.uc_mcontext.gregs;
    auto* record = reinterpret_cast<unsigned char*>(&out);
    for (const RegisterSlot& slot : kRegisterSlots) {
        const auto value = static_cast<std::uint64_t>(gregs[slot.greg]);
        std::memcpy(record + slot.offset, &value, sizeof value);
    }
    out.eflags = static_cast<std::uint32_t>(gregs[REG_EFL]);
    out.segCs = segmentField(gregs[REG_CSGSFS], 0);
    out.segGs = segmentField(gregs[REG_CSGSFS], 1);
    out.segFs = segmentField(gregs[REG_CSGSFS], 2);
    // Without the flag the top field is not ss, so segSs stays 0.
    if ((uc.uc_flags & kSigcontextHasSs) != 0) out.segSs = segmentField(gregs[REG_CSGSFS], 3);
    // The flags tell the dump reader which parts of the record hold data; floating point is added
    // only once it has been copied.
    out.contextFlags = minidump::kContextControl | minidump::kContextInteger | minidump::kContextSegments;

    // The saved floating-point state has the FXSAVE layout of the record's
    // floating-point area.
    if (uc.uc_mcontext.fpregs != nullptr) {
        // Guarantees the copy of kFxsaveBytes stays inside the kernel's saved structure.
        static_assert(sizeof(*uc.uc_mcontext.fpregs) >= minidump::kFxsaveBytes);
        std::memcpy(out.fltSave, uc.uc_mcontext.fpregs, minidump::kFxsaveBytes);
        out.mxCsr = uc.uc_mcontext.fpregs->mxcsr;
        out.contextFlags |= minidump::kContextFloatingPoint;
    }
}

std::uint64_t stackPointerOf(const ucontext_t& uc) {
    return static_cast<std::uint64_t>(uc.uc_mcontext.gregs[REG_RSP]);
}

#else

// Even here the record is zeroed, so a caller never sees undefined contents.
void contextFromUcontext(const ucontext_t&, minidump::ContextAmd64& out) { std::memset(&out, 0, sizeof out); }
std::uint64_t stackPointerOf(const ucontext_t&) { return 0; }

#endif

}  // namespace zanth
