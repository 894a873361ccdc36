// Worker threads on POSIX: processor affinity and the system's thread name.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include "RecordingWorker.h"

namespace {

using namespace tavotest;
using tavo::WorkerThread;

// Reads the calling thread's processor set; a failing call is recorded as a test failure but still
// returns the zeroed set.
cpu_set_t currentAffinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(set), &set), 0);
    return set;
}

class AffinityTest : public ::testing::Test {
protected:
    // Pinning to processor 0 only shows if the thread could use processor 0 and at least one
    // other, so narrower machines skip.
    void SetUp() override {
        original_ = currentAffinity();
        if (!CPU_ISSET(0, &original_) || CPU_COUNT(&original_) < 2)
            GTEST_SKIP() << "needs processor 0 and at least one other";
    }
    // Restores the test thread, which RunWidensInheritedAffinity pins to processor 0, so later
    // tests start from the saved set.
    void TearDown() override { pthread_setaffinity_np(pthread_self(), sizeof(original_), &original_); }
    cpu_set_t original_;
};

TEST_F(AffinityTest, PinningRestrictsToFirstProcessor) {
    RecordingWorker worker;
    cpu_set_t seen;
    CPU_ZERO(&seen);
    worker.stepsToComplete = 1;
    // Runs on the worker thread inside onStart, so both the pinning and the read apply to the
    // worker, not to the test thread.
    worker.onStartExtra = [&] {
        RecordingWorker::pinToFirstProcessor();
        seen = currentAffinity();
    };
    ASSERT_TRUE(worker.start());
    // A stepsToComplete of 1 ends the run after one step; waiting for onFinish and then calling
    // stopAndWait joins the thread before seen is read.
    ASSERT_TRUE(eventually([&] { return worker.count("onFinish") == 1; }));
    worker.stopAndWait();
    ASSERT_EQ(worker.count("onStart"), 1);
    EXPECT_EQ(CPU_COUNT(&seen), 1);
    EXPECT_TRUE(CPU_ISSET(0, &seen));
}

TEST_F(AffinityTest, RunWidensInheritedAffinity) {
    // A thread inherits its creator's affinity; the body must not keep it.
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    CPU_SET(0, &pinned);
    // The test thread is pinned before start so the new thread inherits the single-processor set;
    // seen must still equal the saved original.
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(pinned), &pinned), 0);
    RecordingWorker worker;
    cpu_set_t seen;
    CPU_ZERO(&seen);
    worker.stepsToComplete = 1;
    worker.onStartExtra = [&] { seen = currentAffinity(); };
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(eventually([&] { return worker.count("onFinish") == 1; }));
    worker.stopAndWait();
    EXPECT_TRUE(CPU_EQUAL(&seen, &original_));
}

// The 30-character case shows name() keeping 27 characters and the system name keeping 15; a
// 23-character name stays whole in name().
TEST(WorkerThreadTest, OsNameIsTruncatedButNameKeepsAll) {
    const struct {
        const char* given;
        const char* name;
        const char* osName;
    } cases[] = {
        {"HttpGamePatchDownloader", "HttpGamePatchDownloader", "HttpGamePatchDo"},
        {"PatchInstaller", "PatchInstaller", "PatchInstaller"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0", "ABCDEFGHIJKLMNO"},
    };
    for (const auto& c : cases) {
        RecordingWorker worker(false, c.given);
        // Zeroed so that a failed name read leaves an empty string, which the comparison catches.
        char osName[32] = {};
        worker.stepsToComplete = 1;
        worker.onStartExtra = [&] { pthread_getname_np(pthread_self(), osName, sizeof(osName)); };
        ASSERT_TRUE(worker.start());
        ASSERT_TRUE(eventually([&] { return worker.count("onFinish") == 1; }));
        worker.stopAndWait();
        EXPECT_STREQ(worker.name(), c.name);
        EXPECT_STREQ(osName, c.osName);
    }
}

}  // namespace
