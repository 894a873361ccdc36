// The update run's messages wake the window's main loop from the update
// thread: every post is handled on the main thread, in order, and a wake-up
// that arrives after the window has gone does nothing.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "MainThreadWakeup.h"
#include "core/NotificationQueue.h"

using namespace zanth;

namespace {

// Runs the default main context until `done` holds or two seconds pass.
template <typename Done>
bool iterateUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(MainThreadWakeup, PostsFromAnotherThreadAreHandledOnTheMainThreadInOrder) {
    constexpr int kPosts = 2000;
    NotificationQueue queue;
    std::vector<int> handled;
    const std::thread::id mainThread = std::this_thread::get_id();
    bool wrongThread = false;
    MainThreadWakeup wakeup([&] {
        wrongThread |= std::this_thread::get_id() != mainThread;
        while (std::optional<Notification> message = queue.tryNext()) handled.push_back(message->value);
    });
    queue.setWakeup(wakeup.wakeup());

    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) queue.post(Notification{2, i, {}});
    });
    ASSERT_TRUE(iterateUntil([&] { return static_cast<int>(handled.size()) == kPosts; }));
    poster.join();
    EXPECT_FALSE(wrongThread);
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(handled[static_cast<std::size_t>(i)], i);
}

TEST(MainThreadWakeup, AWakeUpAfterTheOwnerIsGoneDoesNothing) {
    std::atomic<int> runs{0};
    std::function<void()> wake;
    {
        MainThreadWakeup wakeup([&] { ++runs; });
        wake = wakeup.wakeup();
        wake();  // pending when the owner goes
    }
    std::thread([&] { wake(); }).join();
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(runs.load(), 0);
}
