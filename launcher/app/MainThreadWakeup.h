// Wakes the GTK main loop from another thread to run a task on the window's
// thread: the update run's messages are handled as soon as they are posted,
// without a polling timer. Wake-ups that arrive while one is pending are
// folded into it; after the owner is gone they do nothing.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace zanth {

class MainThreadWakeup {
public:
    explicit MainThreadWakeup(std::function<void()> task);
    ~MainThreadWakeup();
    MainThreadWakeup(const MainThreadWakeup&) = delete;
    MainThreadWakeup& operator=(const MainThreadWakeup&) = delete;

    // Callable from any thread; the copy stays valid after the owner is gone.
    std::function<void()> wakeup() const;

private:
    struct Target {
        std::function<void()> task;  // cleared on the main thread when the owner goes
        std::atomic<bool> pending{false};
    };
    static int dispatch(void* data);

    std::shared_ptr<Target> target_;
};

}  // namespace zanth
