// The hand-off thread: runs in the order they were handed over, and
// a failed run's codes back on the handing thread exactly as the run left
// them, with nothing handed over after it run.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/HandoffThread.h"
#include "platform/ErrorStack.h"

using namespace tavo;

namespace {

std::vector<int> codesNewestFirst() {
    std::vector<int> codes;
    copyErrors(codes);
    return codes;
}

}  // namespace

TEST(HandoffThread, RunsInOrderOnAnotherThread) {
    std::mutex mutex;
    std::string seen;
    std::vector<std::thread::id> threads;
    HandoffThread writer("TestHandoff", [&](const uint8_t* data, std::size_t length) {
        std::lock_guard<std::mutex> guard(mutex);
        seen.append(reinterpret_cast<const char*>(data), length);
        threads.push_back(std::this_thread::get_id());
        return true;
    });
    const std::string runs[] = {"first ", "second ", "third"};
    for (const std::string& run : runs)
        ASSERT_TRUE(writer.submit(reinterpret_cast<const uint8_t*>(run.data()), run.size()));
    ASSERT_TRUE(writer.wait());
    EXPECT_EQ(seen, "first second third");
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(HandoffThread, AFailedRunsCodesComeBackInOrderAndNothingLaterRuns) {
    int runs = 0;
    HandoffThread writer("TestHandoff", [&](const uint8_t*, std::size_t) {
        ++runs;
        pushError(112);  // the system's number, beneath
        pushError(19900);
        pushError(20525);  // the stage's code on top
        return false;
    });
    const uint8_t byte = 0;
    ASSERT_TRUE(writer.submit(&byte, 1));
    pushError(7);  // the handing thread's own stack is replaced by the run's
    EXPECT_FALSE(writer.submit(&byte, 1));
    EXPECT_EQ(codesNewestFirst(), (std::vector<int>{20525, 19900, 112}));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(writer.failed());  // collected
    EXPECT_TRUE(writer.wait());

    clearErrors();
    ASSERT_TRUE(writer.submit(&byte, 1));
    writer.settle();  // a failure nobody asks for is forgotten
    EXPECT_FALSE(hasErrors());
    EXPECT_FALSE(writer.failed());
    EXPECT_EQ(runs, 2);
}
