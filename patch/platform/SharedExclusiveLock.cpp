#include "SharedExclusiveLock.h"

#include "WorkerThread.h"

namespace tavo {

// Each side announces itself in its own count before looking at the other's,
// and backs off while the other side is present. Sequentially consistent
// operations are what makes this announce-then-check pattern exclusive.

void SharedExclusiveLock::enterShared() {
    for (;;) {
        sharedCount_.fetch_add(1);
        if (exclusiveCount_.load() == 0) return;
        sharedCount_.fetch_sub(1);
        backOff();
    }
}

void SharedExclusiveLock::leaveShared() { sharedCount_.fetch_sub(1); }

void SharedExclusiveLock::enterExclusive() {
    for (;;) {
        exclusiveCount_.fetch_add(1);
        if (sharedCount_.load() == 0) break;
        exclusiveCount_.fetch_sub(1);
        backOff();
    }
    exclusiveSection_.enter();
}

void SharedExclusiveLock::leaveExclusive() {
    exclusiveSection_.leave();
    exclusiveCount_.fetch_sub(1);
}

void SharedExclusiveLock::backOff() { yieldThread(); }

}  // namespace tavo
