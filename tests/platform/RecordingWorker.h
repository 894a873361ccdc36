// A worker that records every hook with the thread it ran on, and the small
// helpers the worker thread tests share.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WorkerThread.h"

namespace tavotest {

using tavo::WorkerThread;
using Clock = std::chrono::steady_clock;

// Generous: only a hang should ever hit it.
constexpr auto kPatience = std::chrono::seconds(20);

inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + kPatience;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        tavo::sleepMs(1);
    }
    return true;
}

// Thread ids are reused once a thread is joined; a serial is not.
inline int threadSerial() {
    static std::atomic<int> next{1};
    thread_local const int serial = next.fetch_add(1);
    return serial;
}

struct Event {
    std::string hook;
    int thread;
};

// A one-shot gate the test opens to let a blocked thread go on.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Records every hook with the thread it ran on. Steps never complete unless
// stepsToComplete is set.
class RecordingWorker : public WorkerThread {
public:
    explicit RecordingWorker(bool sleepBetweenSteps = false, const char* name = "RecordingWorker")
        : WorkerThread(sleepBetweenSteps, name) {}
    ~RecordingWorker() override { stopAndWait(); }

    std::vector<Event> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    int count(const std::string& hook) const {
        int n = 0;
        for (const Event& e : events())
            if (e.hook == hook) ++n;
        return n;
    }

    bool startResult = true;
    int stepsToComplete = 0;  // 0: never
    std::function<void()> onStartExtra;
    std::function<void()> onStepExtra;
    Gate* bodyGate = nullptr;  // holds the new thread before its body begins

    using WorkerThread::pinToFirstProcessor;

protected:
    bool onStart() override {
        record("onStart");
        if (onStartExtra) onStartExtra();
        return startResult;
    }
    int step() override {
        const int n = record("step");
        if (onStepExtra) onStepExtra();
        return stepsToComplete != 0 && n >= stepsToComplete;
    }
    void onFinish() override { record("onFinish"); }
    // Called on the new thread before run(): the one point a test can hold it.
    const char* threadName() const override {
        if (bodyGate) bodyGate->pass();
        return WorkerThread::threadName();
    }

private:
    int record(const char* hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({hook, threadSerial()});
        int n = 0;
        for (const Event& e : events_)
            if (e.hook == hook) ++n;
        return n;
    }

    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace tavotest
