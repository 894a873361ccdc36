// A thread of its own that runs one job at a time while the handing thread
// goes on (the download checks and writes a staged run there while the pump
// stages the next; the installer inflates half of a file's blocks there).
// Runs are handled in order; a failed run's codes come back to the thread
// that next hands over or waits, exactly as that run would have left them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "WorkerThread.h"

namespace tavo {

class HandoffThread : private WorkerThread {
public:
    // `job` runs on the thread; it returns false with its codes on that
    // thread's error stack. `name` is the thread's (WorkerThread::kNameSize).
    using Job = std::function<bool(const uint8_t* data, std::size_t length)>;
    HandoffThread(const char* name, Job job);
    ~HandoffThread() override;

    // Waits for the run before, then hands this one over. False, with the
    // earlier run's codes on the calling thread, when that one failed (this
    // run is then not handed over). A thread that cannot be started runs the
    // job on the calling thread instead.
    bool submit(const uint8_t* data, std::size_t length);
    // Waits for the run handed over last. False, with its codes on the
    // calling thread, when it failed.
    bool wait();
    // Waits for the run handed over last and forgets its outcome.
    void settle();
    // Any thread: a run has failed and nobody has collected its codes yet.
    bool failed() const;

private:
    int step() override;
    void requestStop() override;
    bool waitIdle(std::unique_lock<std::mutex>& lock);
    bool collect(std::unique_lock<std::mutex>& lock);

    const Job job_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool stopping_ = false;  // wakes step() for the stop
    bool handed_ = false;    // a run waits for the thread
    const uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
    bool busy_ = false;  // a run is handed over and not finished
    bool failed_ = false;
    std::vector<int> codes_;  // the failed run's codes, oldest first
};

}  // namespace tavo
