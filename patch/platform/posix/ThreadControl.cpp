#include "ThreadControl.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "WorkerThread.h"

namespace tavo {
namespace {

// Longest thread name the OS accepts, without the terminating NUL.
constexpr std::size_t kOsThreadNameLength = 15;
constexpr long kNanosPerMilli = 1000000;
constexpr unsigned kMillisPerSecond = 1000;

void setCurrentAffinity(const cpu_set_t& set) {
    // Failure only means the thread stays where it was.
    (void)pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

}  // namespace

void sleepMs(unsigned ms) {
    timespec remaining{static_cast<time_t>(ms / kMillisPerSecond),
                       static_cast<long>(ms % kMillisPerSecond) * kNanosPerMilli};
    // Not alertable: a signal does not cut the sleep short.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void yieldThread() { sched_yield(); }

void allowAllProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
    setCurrentAffinity(set);
}

void pinCurrentThreadToFirstProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    setCurrentAffinity(set);
}

void nameCurrentThread(const char* name) {
    char osName[kOsThreadNameLength + 1] = {};
    std::strncpy(osName, name, kOsThreadNameLength);
    (void)pthread_setname_np(pthread_self(), osName);
}

}  // namespace tavo
