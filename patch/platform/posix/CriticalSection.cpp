/*
 * Gives CriticalSection a std::mutex held behind a pointer, so enter locks it and leave unlocks
 * it.
 */
#include "CriticalSection.h"

#include <mutex>

namespace tavo {

struct CriticalSection::OsLock {
    std::mutex mutex;
};

CriticalSection::CriticalSection() : os_(std::make_unique<OsLock>()) {}
CriticalSection::~CriticalSection() = default;
void CriticalSection::enter() { os_->mutex.lock(); }
void CriticalSection::leave() { os_->mutex.unlock(); }

}  // namespace tavo
