#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/SharedExclusiveLock.h"
#include "platform/WorkerThread.h"

namespace {

using tavo::ExclusiveGuard;
using tavo::SharedExclusiveLock;
using tavo::SharedGuard;

// Generous: only a hang should ever hit it.
template <typename Condition>
bool eventually(Condition holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        tavo::sleepMs(1);
    }
    return true;
}

bool eventually(const std::atomic<bool>& flag) {
    return eventually([&flag] { return flag.load(); });
}

// Counts the times a side found the other inside and stepped back: proof
// that a thread has reached the lock and been turned away.
class CountingLock : public SharedExclusiveLock {
public:
    int backOffs() const { return backOffs_.load(); }

protected:
    void backOff() override {
        backOffs_.fetch_add(1);
        SharedExclusiveLock::backOff();
    }

private:
    std::atomic<int> backOffs_{0};
};

struct Side {
    void (SharedExclusiveLock::*enter)();
    void (SharedExclusiveLock::*leave)();
};
constexpr Side kShared{&SharedExclusiveLock::enterShared, &SharedExclusiveLock::leaveShared};
constexpr Side kExclusive{&SharedExclusiveLock::enterExclusive, &SharedExclusiveLock::leaveExclusive};

// Two plain 64-bit figures, as the progress records hold them.
struct Figures {
    uint64_t done = 0;
    uint64_t total = 0;
};

TEST(SharedExclusiveLockTest, ReadersNeverSeeTornFiguresAndWritersExcludeEachOther) {
    constexpr int kWrites = 5000;
    SharedExclusiveLock lock;
    Figures figures;
    std::atomic<int> writersDone{0};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};

    auto writer = [&] {
        for (int i = 0; i < kWrites; ++i) {
            ExclusiveGuard guard(lock);
            figures.done += 1;
            tavo::yieldThread();  // widen the gap a reader could fall into
            figures.total += 1;
        }
        writersDone.fetch_add(1);
    };
    auto reader = [&] {
        while (writersDone.load() < 2) {
            SharedGuard guard(lock);
            if (figures.done != figures.total) torn.fetch_add(1);
            reads.fetch_add(1);
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(writer);
    threads.emplace_back(writer);
    threads.emplace_back(reader);
    threads.emplace_back(reader);
    for (auto& t : threads) t.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(figures.done, 2u * kWrites);
    EXPECT_EQ(figures.total, 2u * kWrites);
}

TEST(SharedExclusiveLockTest, SharedHoldersCoexist) {
    SharedExclusiveLock lock;
    lock.enterShared();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        SharedGuard guard(lock);
        entered.store(true);
    });
    EXPECT_TRUE(eventually(entered));
    other.join();
    lock.leaveShared();
}

// A thread of one side asks while the other side holds the lock: it is
// turned away until the holder leaves, and gets in only after that.
TEST(SharedExclusiveLockTest, ExclusiveWaitsForSharedHolderAndBack) {
    const struct {
        const char* what;
        Side holder;
        Side waiter;
    } cases[] = {
        {"exclusive waits for a shared holder", kShared, kExclusive},
        {"shared waits for an exclusive holder", kExclusive, kShared},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingLock lock;
        (lock.*c.holder.enter)();
        std::atomic<bool> released{false};
        std::atomic<bool> entered{false};
        std::atomic<bool> enteredAfterRelease{false};
        std::thread waiter([&] {
            (lock.*c.waiter.enter)();
            enteredAfterRelease.store(released.load());
            entered.store(true);
            (lock.*c.waiter.leave)();
        });
        // Turned away at least once, or (wrongly) let in.
        EXPECT_TRUE(eventually([&] { return lock.backOffs() > 0 || entered.load(); }));
        EXPECT_FALSE(entered.load());
        released.store(true);
        (lock.*c.holder.leave)();
        EXPECT_TRUE(eventually(entered));
        waiter.join();
        EXPECT_TRUE(enteredAfterRelease.load());
    }
}

}  // namespace
