/*
 * Runs a thread body as a small state machine: Idle, then Running while step() is called
 * repeatedly, then Finished. StopRequested can interrupt either of the first two. stopAndWait
 * changes the state first, then calls the virtual requestStop so subclasses can wake a blocked
 * step, and then waits for the finished event.
 */
#include "WorkerThread.h"

#include <cstring>

#include "ThreadControl.h"

namespace tavo {
namespace {

// Moves `state` to StopRequested unless it already left Idle/Running.
void requestStopState(std::atomic<int32_t>& state) {
    int32_t current = state.load();
    // Retries while a concurrent change leaves the state Idle or Running. Once it is StopRequested
    // or Finished, the state is left alone.
    while (current == WorkerThread::Idle || current == WorkerThread::Running) {
        if (state.compare_exchange_weak(current, WorkerThread::StopRequested)) return;
    }
}

}  // namespace

void ThreadBase::requestStop() { stopFlag_.store(true); }

void ThreadBase::run() {}

WorkerThread::WorkerThread(bool sleepBetweenSteps, const char* name) : sleepBetweenSteps_(sleepBetweenSteps) {
    if (name) std::strncpy(name_, name, kNameSize - 1);
}

WorkerThread::~WorkerThread() { stopAndWait(); }

bool WorkerThread::start() { return startThread(); }

bool WorkerThread::restart() {
    stopAndWait();
    state_.store(Idle);
    return startThread();
}

void WorkerThread::stopAndWait() {
    requestStopState(state_);
    requestStop();
    waitFinished();
    state_.store(Finished);
}

void WorkerThread::run() {
    allowAllProcessors();
    // A stop requested before the thread got here leaves the state other than Idle, so onStart,
    // the steps and onFinish are all skipped.
    if (state_.load() == Idle && onStart()) {
        int32_t expected = Idle;
        // The exchange fails when a stop slipped in after the load, so Running never overwrites
        // StopRequested.
        if (state_.compare_exchange_strong(expected, Running)) {
            while (state_.load() == Running) {
                // The loop also ends when stopAndWait moves the state away from Running between
                // steps.
                if (step() != 0) break;
                if (sleepBetweenSteps_) sleepMs(1);
            }
        }
        onFinish();
    }
    state_.exchange(Finished);
}

void WorkerThread::pinToFirstProcessor() { pinCurrentThreadToFirstProcessor(); }

}  // namespace tavo
