// A LauncherView that records what the launcher's decisions ask of the window,
// for tests without a display. Answers to questions and page calls are set by
// the test; runLoopUntil runs the test's `loopStep` until done or the deadline.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/LauncherView.h"

namespace zanth::testing {

class RecordingView : public LauncherView {
public:
    struct Message {
        std::string text;
        MessageIcon icon;
        MessageOptions options;
    };
    struct PageCall {
        std::string name;
        std::string argument;
        bool operator==(const PageCall&) const = default;
    };
    struct Later {
        std::chrono::milliseconds delay;
        std::function<void()> task;
    };

    std::vector<std::pair<std::string, std::string>> elementTexts;
    std::vector<std::pair<std::string, bool>> checkedStates;
    std::vector<PageCall> pageCalls;
    std::vector<Message> messages;
    std::vector<std::string> questions;
    std::vector<Later> later;
    std::vector<int> endedWith;
    int minimised = 0;

    bool pageAvailable = true;  // what callPageFunction answers
    bool answerYes = true;      // what askYesNo answers
    // Called from callPageFunction (e.g. the page answering SetData during the call).
    std::function<void(const PageCall&)> onPageCall;
    // One step of the main loop while runLoopUntil waits (e.g. draining a queue).
    std::function<void()> loopStep;

    void setElementText(const std::string& id, const std::string& text) override {
        elementTexts.emplace_back(id, text);
    }
    bool callPageFunction(const std::string& name, const std::string& argument) override {
        if (!pageAvailable) return false;
        pageCalls.push_back({name, argument});
        if (onPageCall) onPageCall(pageCalls.back());
        return true;
    }
    void setChecked(const std::string& id, bool checked) override { checkedStates.emplace_back(id, checked); }
    void showMessage(const std::string& text, MessageIcon icon, const MessageOptions& options) override {
        messages.push_back({text, icon, options});
    }
    bool askYesNo(const std::string& text) override {
        questions.push_back(text);
        return answerYes;
    }
    void minimise() override { ++minimised; }
    void endDialog(int result) override { endedWith.push_back(result); }
    bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (loopStep) loopStep();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void runLater(std::chrono::milliseconds delay, std::function<void()> task) override {
        later.push_back({delay, std::move(task)});
    }

    // Runs the tasks queued with runLater so far (they may queue more).
    void runLaterTasks() {
        std::vector<Later> due;
        due.swap(later);
        for (Later& l : due) l.task();
    }
    // The last text set on element `id`; empty when none was set.
    std::string lastText(const std::string& id) const {
        for (auto it = elementTexts.rbegin(); it != elementTexts.rend(); ++it)
            if (it->first == id) return it->second;
        return "";
    }
};

}  // namespace zanth::testing
