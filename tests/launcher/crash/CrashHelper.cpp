// Crashes on purpose after installing the crash handler, in the way its
// first argument names. Each crashing function is kept out of line and
// unspecialised (a specialised copy shows without its name in LLDB) and its
// result used, so an optimised build keeps its frame for the backtrace.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "crash/CrashHandler.h"

namespace {

// Deep enough recursion meets this limit also where stacks are unlimited.
constexpr rlim_t kStackLimit = 8 * 1024 * 1024;
constexpr int kUsageStatus = 2;
constexpr int kNotInstalledStatus = 3;
constexpr int kSurvivedStatus = 4;

[[gnu::noinline, gnu::noclone]] int crashThroughNull(int value) {
    // Through a volatile pointer: a plain null store may become a trap
    // instruction (SIGILL) instead of the write that faults.
    volatile int* volatile target = nullptr;
    *target = value;
    return value + 1;
}

[[gnu::noinline, gnu::noclone]] int overflowStack(int depth, int limit) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == limit) return frame[0];
    return overflowStack(depth + 1, limit) + frame[0];
}

[[gnu::noinline, gnu::noclone]] int abortOnPurpose(int value) {
    if (value >= 0) std::abort();
    return value;
}

[[gnu::noinline, gnu::noclone]] int crashInWorkerThread(int value) {
    int result = 0;
    std::thread worker([&] { result = crashThroughNull(value); });
    worker.join();
    return result;
}

void limitStack() {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0) return;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kStackLimit) {
        limit.rlim_cur = kStackLimit;
        setrlimit(RLIMIT_STACK, &limit);
    }
}

struct Mode {
    const char* name;
    int (*run)(int);
};

const Mode kModes[] = {
    {"null", crashThroughNull},
    {"overflow", [](int value) { return overflowStack(value, -1); }},
    {"abort", abortOnPurpose},
    {"thread-null", crashInWorkerThread},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s null|overflow|abort|thread-null\n", argv[0]);
        return kUsageStatus;
    }
    for (const Mode& mode : kModes) {
        if (std::strcmp(argv[1], mode.name) != 0) continue;
        limitStack();
        if (!zanth::InstallCrashHandler()) return kNotInstalledStatus;
        if (!zanth::InstallCrashHandler()) return kNotInstalledStatus;  // a second call changes nothing
        std::printf("%d\n", mode.run(argc));
        return kSurvivedStatus;
    }
    std::fprintf(stderr, "%s: unknown mode %s\n", argv[0], argv[1]);
    return kUsageStatus;
}
