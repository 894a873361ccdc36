#include "crash/CrashHandler.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <ctime>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "crash/CpuContext.h"
#include "crash/CrashReport.h"

namespace zanth {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// The handler with the kernel's signal frame needs about 9 KiB; room to spare.
constexpr std::size_t kAltStackBytes = 64 * 1024;
constexpr int kCrashExitCode = 0;
constexpr char kSelfExePath[] = "/proc/self/exe";

// Both live as long as the process: a crash may come at any time, even
// while static objects are being destroyed, so they are never released.
CrashReserve* g_reserve = nullptr;
std::atomic<bool> g_reporting{false};

std::mutex g_installLock;
bool g_installed = false;

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    // A second thread that crashes meanwhile waits: the first ends the process.
    if (g_reporting.exchange(true)) {
        for (;;) pause();
    }
    CrashSignal crash;
    crash.signal = signal;
    crash.code = info != nullptr ? info->si_code : 0;
    // si_addr means a fault address only where the kernel raised the signal.
    if (info != nullptr && info->si_code > 0)
        crash.faultAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
    crash.context = static_cast<const ucontext_t*>(context);
    crash.threadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
    crash.processId = static_cast<std::uint32_t>(getpid());
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    crash.time = now.tv_sec;
    reportCrash(*g_reserve, crash);
    _exit(kCrashExitCode);
}

// Anonymous memory, touched now so the handler does not depend on the
// kernel finding pages for it later.
void* reservePages(std::size_t bytes) {
    void* pages =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

CrashReserve* createReserve() {
    char program[PATH_MAX];
    const ssize_t length = readlink(kSelfExePath, program, sizeof program);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof program) return nullptr;
    void* pages = reservePages(sizeof(CrashReserve));
    if (pages == nullptr) return nullptr;
    auto* reserve = new (pages) CrashReserve();
    if (!prepareCrashReserve(*reserve, program, static_cast<std::size_t>(length))) {
        reserve->~CrashReserve();
        munmap(pages, sizeof(CrashReserve));
        return nullptr;
    }
    return reserve;
}

// The calling thread's alternate stack, unless it has a large enough one.
bool ensureAltStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= kAltStackBytes)
        return true;
    void* stack = reservePages(kAltStackBytes);
    if (stack == nullptr) return false;
    stack_t ours{};
    ours.ss_sp = stack;
    ours.ss_size = kAltStackBytes;
    if (sigaltstack(&ours, nullptr) != 0) {
        munmap(stack, kAltStackBytes);
        return false;
    }
    return true;
}

// All or none: a failure puts back the actions already replaced.
bool installHandlers() {
    constexpr std::size_t kCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) sigaddset(&action.sa_mask, signal);
    struct sigaction previous[kCount] = {};
    for (std::size_t i = 0; i < kCount; ++i) {
        if (sigaction(kFatalSignals[i], &action, &previous[i]) == 0) continue;
        while (i-- > 0) sigaction(kFatalSignals[i], &previous[i], nullptr);
        return false;
    }
    return true;
}

}  // namespace

bool InstallCrashHandler() {
    if (!kCpuContextSupported) return false;
    std::lock_guard<std::mutex> lock(g_installLock);
    if (g_installed) return true;
    if (g_reserve == nullptr) g_reserve = createReserve();
    if (g_reserve == nullptr || !ensureAltStack() || !installHandlers()) return false;
    g_installed = true;
    return true;
}

}  // namespace zanth
