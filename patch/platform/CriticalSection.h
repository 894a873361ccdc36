// The operating system's lock for short critical sections (a critical section
// on Windows, a mutex elsewhere); not re-entrant use is all the library needs.
#pragma once

#include <memory>

namespace tavo {

class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter();
    void leave();

    struct OsLock;

private:
    std::unique_ptr<OsLock> os_;
};

}  // namespace tavo
