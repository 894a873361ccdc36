/*
 * Passes one buffer at a time from the handing thread to a worker thread through one mutex, one
 * condition variable and the flags handed_ and busy_. On the worker, step() waits for a handed run
 * or a stop, runs the job outside the lock and stores the outcome. submit, wait and settle block
 * until busy_ clears before they read that outcome. Only the pointer is kept, so the buffer must
 * stay valid until that wait returns.
 */
#include "HandoffThread.h"

#include <algorithm>
#include <utility>

#include "ErrorStack.h"

namespace tavo {

namespace {

// The calling thread's codes, oldest first, for restoreErrors.
std::vector<int> takeCodes() {
    std::vector<int> codes;
    copyErrors(codes);
    // copyErrors lists newest first, so it is reversed. For a run that pushed 5 then 7: copyErrors
    // gives {7, 5}, this gives {5, 7}, and restoreErrors pushes 5 then 7, leaving 7 as lastError
    // again.
    std::reverse(codes.begin(), codes.end());
    return codes;
}

}  // namespace

// Not pinned: the thread's point is the other processor.
HandoffThread::HandoffThread(const char* name, Job job) : WorkerThread(false, name), job_(std::move(job)) {}

HandoffThread::~HandoffThread() { stopAndWait(); }

void HandoffThread::requestStop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    WorkerThread::requestStop();
}

// One run per step; a handed-over run is finished before a stop is taken.
int HandoffThread::step() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || handed_; });
    // Woken only by a stop: a nonzero result ends WorkerThread's step loop.
    if (!handed_) return 1;
    handed_ = false;
    const uint8_t* data = data_;
    const std::size_t length = length_;
    lock.unlock();
    // The job's own failure codes start from an empty stack, so only this run's codes travel back.
    clearErrors();
    const bool ok = job_(data, length);
    std::vector<int> codes = ok ? std::vector<int>() : takeCodes();
    lock.lock();
    failed_ = !ok;
    codes_ = std::move(codes);
    busy_ = false;
    changed_.notify_all();
    return 0;
}

bool HandoffThread::waitIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !busy_; });
    return !failed_;
}

// The failed run's codes onto the calling thread; the failure is collected.
bool HandoffThread::collect(std::unique_lock<std::mutex>& lock) {
    if (waitIdle(lock)) return true;
    restoreErrors(codes_);
    failed_ = false;
    codes_.clear();
    return false;
}

bool HandoffThread::submit(const uint8_t* data, std::size_t length) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!collect(lock)) return false;
    if (!started_) {
        started_ = true;
        // The lock is released around start() because the new thread's step() takes the same mutex
        // at once.
        lock.unlock();
        const bool running = start();
        lock.lock();
        if (!running) started_ = false;
    }
    if (!started_) {
        lock.unlock();
        // No thread: the job runs here, and any codes it pushes are already on the calling thread.
        return job_(data, length);
    }
    data_ = data;
    length_ = length;
    handed_ = true;
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool HandoffThread::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return collect(lock);
}

void HandoffThread::settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    waitIdle(lock);
    failed_ = false;
    codes_.clear();
}

bool HandoffThread::failed() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return failed_;
}

}  // namespace tavo
