// ThreadBase on Windows threads: created suspended through the runtime
// library, given normal priority, then resumed; the finished event is a
// manual-reset event created signalled.
#include <process.h>
#include <windows.h>

#include "ThreadControl.h"
#include "WorkerThread.h"

namespace tavo {

namespace {
// The committed stack of a worker; the reservation is the program's default.
constexpr unsigned kThreadStackSize = 0x10000;
}  // namespace

struct ThreadBase::OsThread {
    OsThread() : finished(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
    ~OsThread() {
        closeThread();
        if (finished != nullptr) CloseHandle(finished);
    }
    OsThread(const OsThread&) = delete;
    OsThread& operator=(const OsThread&) = delete;

    // A thread that has set the finished event may still be returning from
    // its entry: waited for before its handle goes.
    void closeThread() {
        if (thread == nullptr) return;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = nullptr;
    }

    static unsigned __stdcall entry(void* self) {
        static_cast<ThreadBase*>(self)->threadBody();
        return 0;
    }

    HANDLE finished;
    HANDLE thread = nullptr;
};

ThreadBase::ThreadBase() : os_(std::make_unique<OsThread>()) {}

ThreadBase::~ThreadBase() = default;

bool ThreadBase::startThread() {
    // Without its event nothing could wait for a thread; a body still running
    // would share this object with the new one.
    if (os_->finished == nullptr || !isFinished()) return false;
    os_->closeThread();
    stopFlag_.store(false);
    ResetEvent(os_->finished);
    const uintptr_t created =
        _beginthreadex(nullptr, kThreadStackSize, &OsThread::entry, this, CREATE_SUSPENDED, nullptr);
    if (created == 0) {
        // No thread will ever signal: keep "nothing running" true for waiters.
        SetEvent(os_->finished);
        return false;
    }
    os_->thread = reinterpret_cast<HANDLE>(created);
    SetThreadPriority(os_->thread, THREAD_PRIORITY_NORMAL);
    ResumeThread(os_->thread);
    return true;
}

void ThreadBase::waitFinished() {
    if (os_->finished != nullptr) WaitForSingleObject(os_->finished, INFINITE);
}

bool ThreadBase::isFinished() const {
    return os_->finished == nullptr || WaitForSingleObject(os_->finished, 0) == WAIT_OBJECT_0;
}

void ThreadBase::threadBody() {
    nameCurrentThread(threadName());
    run();
    SetEvent(os_->finished);
}

}  // namespace tavo
