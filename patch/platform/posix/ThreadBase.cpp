// ThreadBase on POSIX threads: the finished event is a flag under a mutex
// with a condition variable, and a finished thread is joined before the next
// one starts.
#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "ThreadControl.h"
#include "WorkerThread.h"

namespace tavo {
namespace {
// 64 KiB is too little for libc's own needs under sanitizers; 1 MiB is safe.
constexpr std::size_t kThreadStackSize = 1u << 20;
}  // namespace

struct ThreadBase::OsThread {
    mutable std::mutex finishedMutex;
    std::condition_variable finishedCv;
    bool finished = true;  // created signalled: no thread is running
    pthread_t thread{};
    bool joinable = false;

    void setFinished() {
        std::lock_guard<std::mutex> lock(finishedMutex);
        finished = true;
        finishedCv.notify_all();
    }
    // Joins a thread whose body has returned (or is about to).
    void joinPrevious() {
        if (!joinable) return;
        pthread_join(thread, nullptr);
        joinable = false;
    }
    static void* entry(void* self) {
        static_cast<ThreadBase*>(self)->threadBody();
        return nullptr;
    }
};

ThreadBase::ThreadBase() : os_(std::make_unique<OsThread>()) {}

ThreadBase::~ThreadBase() { os_->joinPrevious(); }

bool ThreadBase::startThread() {
    // A body still running would share this object with the new one.
    if (!isFinished()) return false;
    os_->joinPrevious();
    stopFlag_.store(false);
    {
        std::lock_guard<std::mutex> lock(os_->finishedMutex);
        os_->finished = false;
    }

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        os_->setFinished();
        return false;
    }
    pthread_attr_setstacksize(&attr, kThreadStackSize);
    // Normal priority, whatever the creating thread runs at.
    sched_param param{};
    param.sched_priority = 0;
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
    pthread_attr_setschedparam(&attr, &param);
    const int rc = pthread_create(&os_->thread, &attr, &OsThread::entry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread will ever signal: keep "nothing running" true for waiters.
        os_->setFinished();
        return false;
    }
    os_->joinable = true;
    return true;
}

void ThreadBase::waitFinished() {
    std::unique_lock<std::mutex> lock(os_->finishedMutex);
    os_->finishedCv.wait(lock, [this] { return os_->finished; });
}

bool ThreadBase::isFinished() const {
    std::lock_guard<std::mutex> lock(os_->finishedMutex);
    return os_->finished;
}

void ThreadBase::threadBody() {
    nameCurrentThread(threadName());
    run();
    os_->setFinished();
}

}  // namespace tavo
