#include "ThreadControl.h"

#include <windows.h>

#include "WidePath.h"
#include "WorkerThread.h"

namespace tavo {

namespace {
constexpr DWORD_PTR kFirstProcessor = 1;
constexpr DWORD kFirstProcessorNumber = 0;
}  // namespace

void sleepMs(unsigned ms) { Sleep(ms); }

void yieldThread() { Sleep(0); }

// "Every processor" is the process's own mask: a mask with bits beyond it is
// refused by the system.
void allowAllProcessors() {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0)
        SetThreadAffinityMask(GetCurrentThread(), processMask);
}

void pinCurrentThreadToFirstProcessor() {
    SetThreadIdealProcessor(GetCurrentThread(), kFirstProcessorNumber);
    SetThreadAffinityMask(GetCurrentThread(), kFirstProcessor);
}

// SetThreadDescription exists from Windows 10 on: looked up, so the library
// still loads on older systems.
void nameCurrentThread(const char* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto setDescription = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (setDescription != nullptr && name != nullptr && *name != 0)
        setDescription(GetCurrentThread(), wideText(name).c_str());
}

}  // namespace tavo
