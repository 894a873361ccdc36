/*
 * Queues at most one GLib idle source per burst of wake-ups and runs the stored task from it; each
 * closure shares the Target, so the flag and task stay alive even after the owner is gone.
 */
#include "MainThreadWakeup.h"

#include <glib.h>

namespace zanth {

MainThreadWakeup::MainThreadWakeup(std::function<void()> task) : target_(std::make_shared<Target>()) {
    target_->task = std::move(task);
}

MainThreadWakeup::~MainThreadWakeup() { target_->task = nullptr; }

int MainThreadWakeup::dispatch(void* data) {
    auto* target = static_cast<std::shared_ptr<Target>*>(data);
    (*target)->pending = false;  // a post from now on wakes again
    if ((*target)->task) (*target)->task();
    return G_SOURCE_REMOVE;
}

std::function<void()> MainThreadWakeup::wakeup() const {
    std::shared_ptr<Target> target = target_;
    return [target] {
        if (target->pending.exchange(true)) return;
        // The idle source owns a heap copy of the shared pointer, and the destroy notify deletes
        // it once the source is removed.
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadWakeup::dispatch, new std::shared_ptr<Target>(target),
                        [](gpointer data) { delete static_cast<std::shared_ptr<Target>*>(data); });
    };
}

}  // namespace zanth
