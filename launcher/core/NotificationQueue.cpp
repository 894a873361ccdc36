/*
 * A mutex-guarded deque, with a condition variable for waiters and an optional wake-up callback
 * for a main loop.
 */
#include "core/NotificationQueue.h"

namespace zanth {

void NotificationQueue::setWakeup(Wakeup wakeup) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeup_ = std::move(wakeup);
}

void NotificationQueue::post(Notification message) {
    Wakeup wakeup;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::move(message));
        // Copied under the lock, so setWakeup may replace it while the copy runs outside the lock.
        wakeup = wakeup_;
    }
    arrived_.notify_one();
    if (wakeup) wakeup();
}

std::optional<Notification> NotificationQueue::waitNext(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also covers spurious wake-ups and messages already queued; a zero timeout only
    // checks.
    if (!arrived_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) return std::nullopt;
    Notification message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

std::optional<Notification> NotificationQueue::tryNext() { return waitNext(std::chrono::milliseconds(0)); }

}  // namespace zanth
