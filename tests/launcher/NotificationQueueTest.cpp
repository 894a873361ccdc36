// The queue that carries an update run's messages to their receiver.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/NotificationQueue.h"

using namespace zanth;

// The payloads are posted from an inner scope and read after it ends, including a 3000-character
// text, so post must keep records that do not depend on the poster's objects.
TEST(NotificationQueue, ReceiverGetsRecordsInPostingOrder) {
    NotificationQueue queue;
    {
        DownloadInfo info;
        info.doneSize = 50;
        info.totalSize = 100;
        queue.post(Notification{PATCH_NOTIFY_DOWNLOAD_INFO, 0, info});
        RestTimeInfo rest;
        rest.minutes = 3;
        std::snprintf(rest.patchCount, sizeof rest.patchCount, "002/005");
        queue.post(Notification{PATCH_NOTIFY_REST_TIME, 0, rest});
        queue.post(Notification{PATCH_NOTIFY_ERROR_TEXT, 0, NotifyText{std::string(3000, 'x')}});
        queue.post(Notification{PATCH_NOTIFY_STATUS, kStatusFinished, {}});
    }  // everything the poster had is gone; the queue holds the records

    auto first = queue.tryNext();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->wParam, PATCH_NOTIFY_DOWNLOAD_INFO);
    EXPECT_EQ(std::get<DownloadInfo>(first->payload).doneSize, 50u);
    // The test never sets type, so the 5 comes from DownloadInfo's own default and not from the
    // poster.
    EXPECT_EQ(std::get<DownloadInfo>(first->payload).type, 5);
    auto second = queue.tryNext();
    ASSERT_TRUE(second);
    EXPECT_STREQ(std::get<RestTimeInfo>(second->payload).patchCount, "002/005");
    auto third = queue.tryNext();
    ASSERT_TRUE(third);
    EXPECT_EQ(std::get<NotifyText>(third->payload).text.size(), 3000u);
    auto fourth = queue.tryNext();
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->value, kStatusFinished);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(fourth->payload));
    // Once the four records are taken, tryNext returns an empty result instead of blocking.
    EXPECT_FALSE(queue.tryNext());
}

// Each poster uses its index as wParam and a sequence number as value. Messages from different
// posters may interleave, but each poster's messages must arrive in order with matching text.
TEST(NotificationQueue, WaitingReceiverSeesEveryMessageOfConcurrentPosters) {
    NotificationQueue queue;
    constexpr int kPosters = 3;
    constexpr int kEach = 2000;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i) queue.post(Notification{p, i, NotifyText{std::to_string(i)}});
        });
    }
    // next[p] is the value expected next from poster p.
    std::vector<int> next(kPosters, 0);
    for (int received = 0; received < kPosters * kEach; ++received) {
        // The ten-second limit for each message keeps a lost message from hanging the test.
        auto m = queue.waitNext(std::chrono::seconds(10));
        ASSERT_TRUE(m);
        ASSERT_EQ(m->value, next[m->wParam]) << "poster " << m->wParam << " out of order";
        ASSERT_EQ(std::get<NotifyText>(m->payload).text, std::to_string(m->value));
        ++next[m->wParam];
    }
    for (std::thread& t : posters) t.join();
    // After all 6000 messages are taken and the threads joined, a 20 ms wait finds nothing, so no
    // message was duplicated.
    EXPECT_FALSE(queue.waitNext(std::chrono::milliseconds(20)));
}

// The window's main loop sleeps until a post wakes it: the wake-up must come
// after the message can be taken, once per post.
TEST(NotificationQueue, WakeupFollowsEachPostWithTheMessageAlreadyQueued) {
    NotificationQueue queue;
    int wakeups = 0;
    int seenAtWakeup = -1;
    queue.setWakeup([&] {
        ++wakeups;
        // The callback reads the queue, so the message must already be queued when the wake-up
        // runs.
        if (auto m = queue.tryNext()) seenAtWakeup = m->value;
    });
    queue.post(Notification{PATCH_NOTIFY_STATUS, kStatusRunBegan, {}});
    EXPECT_EQ(wakeups, 1);
    EXPECT_EQ(seenAtWakeup, kStatusRunBegan);
    // An empty function turns the wake-up off; the later post still queues its message but calls
    // nothing.
    queue.setWakeup({});
    queue.post(Notification{PATCH_NOTIFY_STATUS, kStatusFinished, {}});
    EXPECT_EQ(wakeups, 1);
    ASSERT_TRUE(queue.tryNext());
}
