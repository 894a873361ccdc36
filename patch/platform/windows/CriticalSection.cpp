/*
 * Wraps a Windows CRITICAL_SECTION in a heap-held, non-copyable OsLock that is initialized with
 * the CriticalSection and deleted with it. Each enter must be paired with a leave on the same
 * thread.
 */
#include "CriticalSection.h"

#include <windows.h>

namespace tavo {

struct CriticalSection::OsLock {
    OsLock() { InitializeCriticalSection(&section); }
    ~OsLock() { DeleteCriticalSection(&section); }
    OsLock(const OsLock&) = delete;
    OsLock& operator=(const OsLock&) = delete;
    CRITICAL_SECTION section;
};

CriticalSection::CriticalSection() : os_(std::make_unique<OsLock>()) {}
CriticalSection::~CriticalSection() = default;
void CriticalSection::enter() { EnterCriticalSection(&os_->section); }
void CriticalSection::leave() { LeaveCriticalSection(&os_->section); }

}  // namespace tavo
