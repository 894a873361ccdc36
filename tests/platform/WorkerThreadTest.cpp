/*
 * Drives the WorkerThread lifecycle through RecordingWorker, whose log of hooks and thread serials
 * shows what ran and on which thread. Each test calls start, restart and stopAndWait from the test
 * thread and polls state() with eventually while the worker runs. It reads the log only after
 * stopAndWait has joined the thread. The states checked are Idle, Running, StopRequested and
 * Finished, and a full run is expected to log onStart, its steps, then onFinish.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RecordingWorker.h"

namespace {

using namespace tavotest;
using tavo::WorkerThread;

std::vector<std::string> hooks(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.hook);
    return out;
}

// Stopping a worker that never started moves it straight from Idle to Finished without running any
// hook.
TEST(WorkerThreadTest, StopAndWaitOnNeverStartedWorker) {
    RecordingWorker worker;
    EXPECT_EQ(worker.state(), WorkerThread::Idle);
    worker.stopAndWait();
    EXPECT_EQ(worker.state(), WorkerThread::Finished);
    EXPECT_TRUE(worker.events().empty());
}

TEST(WorkerThreadTest, RunsHooksOnItsOwnThreadUntilStepCompletes) {
    RecordingWorker worker;
    // step reports completion on its third call, which ends the loop. Every hook must share one
    // serial, and that serial must differ from the test thread's.
    worker.stepsToComplete = 3;
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(eventually([&] { return worker.state() == WorkerThread::Finished; }));
    worker.stopAndWait();
    const auto events = worker.events();
    EXPECT_EQ(hooks(events), (std::vector<std::string>{"onStart", "step", "step", "step", "onFinish"}));
    for (const Event& e : events) {
        EXPECT_EQ(e.thread, events.front().thread);
        EXPECT_NE(e.thread, threadSerial());
    }
    EXPECT_EQ(worker.state(), WorkerThread::Finished);
}

// A false onStart ends the run at once with no step and no onFinish. start still succeeds and the
// state still reaches Finished.
TEST(WorkerThreadTest, OnStartFalseSkipsOnFinish) {
    RecordingWorker worker;
    worker.startResult = false;
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(eventually([&] { return worker.state() == WorkerThread::Finished; }));
    worker.stopAndWait();
    EXPECT_EQ(hooks(worker.events()), (std::vector<std::string>{"onStart"}));
}

// bodyGate holds the new thread inside threadName before its body begins. stopAndWait blocks until
// that thread ends, so it runs on a helper thread while the test sees StopRequested and then opens
// the gate. The body then sees the stop and runs no hook.
TEST(WorkerThreadTest, StopBeforeBodyBeginsSkipsEveryHook) {
    Gate gate;
    RecordingWorker worker;
    worker.bodyGate = &gate;
    ASSERT_TRUE(worker.start());
    std::thread stopper([&] { worker.stopAndWait(); });
    ASSERT_TRUE(eventually([&] { return worker.state() == WorkerThread::StopRequested; }));
    gate.open();
    stopper.join();
    EXPECT_TRUE(worker.events().empty());
    EXPECT_EQ(worker.state(), WorkerThread::Finished);
}

TEST(WorkerThreadTest, StartAfterStopRunsNoHooksUntilRestart) {
    RecordingWorker worker;
    worker.stepsToComplete = 1;
    // A stop requested on an idle worker is kept: the next start runs a thread that skips every
    // hook, and only restart clears the request.
    worker.stopAndWait();
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(eventually([&] { return worker.state() == WorkerThread::Finished; }));
    worker.stopAndWait();  // joins the thread so its events are all in
    EXPECT_TRUE(worker.events().empty());

    ASSERT_TRUE(worker.restart());
    ASSERT_TRUE(eventually([&] { return worker.count("onFinish") == 1; }));
    worker.stopAndWait();
    EXPECT_EQ(hooks(worker.events()), (std::vector<std::string>{"onStart", "step", "onFinish"}));
}

TEST(WorkerThreadTest, RestartDuringStepLoopFinishesOldRunFirst) {
    RecordingWorker worker;
    // stepsToComplete stays 0 so steps never complete; the 1 ms sleep keeps the loop from flooding
    // the log.
    worker.onStepExtra = [] { tavo::sleepMs(1); };
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(eventually([&] { return worker.count("step") >= 3; }));
    EXPECT_EQ(worker.state(), WorkerThread::Running);

    // restart while Running must end the old run with its onFinish before the new thread's
    // onStart.
    ASSERT_TRUE(worker.restart());
    ASSERT_TRUE(eventually([&] { return worker.count("onStart") == 2; }));
    ASSERT_TRUE(eventually([&] { return worker.state() == WorkerThread::Running; }));
    worker.stopAndWait();

    const auto events = worker.events();
    const int first = events.front().thread;
    // i stops at the first event from another thread, splitting the log into the old run and the
    // new one.
    std::size_t i = 0;
    while (i < events.size() && events[i].thread == first) ++i;
    ASSERT_LT(i, events.size()) << "the second run never started";
    // The old thread's run ends with onFinish before anything of the new run.
    EXPECT_EQ(events[i - 1].hook, "onFinish");
    EXPECT_EQ(events[i].hook, "onStart");
    for (std::size_t j = i; j < events.size(); ++j)
        EXPECT_NE(events[j].thread, first) << "old thread at " << j;
    // The second onFinish comes from the final stopAndWait ending the new run.
    EXPECT_EQ(worker.count("onFinish"), 2);
    EXPECT_EQ(events.back().hook, "onFinish");
    EXPECT_EQ(worker.state(), WorkerThread::Finished);
}

TEST(WorkerThreadTest, SleepingStepLoopEndsOnStop) {
    RecordingWorker worker(true);
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(eventually([&] { return worker.count("step") >= 3; }));
    worker.stopAndWait();
    const int steps = worker.count("step");
    EXPECT_EQ(worker.count("onFinish"), 1);
    EXPECT_EQ(worker.events().back().hook, "onFinish");
    // An unchanged step count after the pause shows the sleeping loop really ended and did not go
    // on stepping after onFinish.
    tavo::sleepMs(20);
    EXPECT_EQ(worker.count("step"), steps);
    EXPECT_EQ(worker.state(), WorkerThread::Finished);
}

TEST(WorkerThreadTest, SecondStartWhileRunningIsRefused) {
    RecordingWorker worker;
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(eventually([&] { return worker.count("step") >= 1; }));
    // A second start while the first run is live is refused and starts nothing, so the log keeps
    // one onStart and one onFinish.
    EXPECT_FALSE(worker.start());
    worker.stopAndWait();
    EXPECT_EQ(worker.count("onStart"), 1);
    EXPECT_EQ(worker.count("onFinish"), 1);
}

// A null name reads back as an empty string, not a null pointer.
TEST(WorkerThreadTest, NullNameIsEmpty) {
    RecordingWorker worker(false, nullptr);
    EXPECT_STREQ(worker.name(), "");
}

}  // namespace
