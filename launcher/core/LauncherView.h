// What the launcher's decisions need from the window that hosts the page. The
// GTK window implements it; tests use a recording fake.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zanth {

enum class MessageIcon { Error, Warning, Information, Question };

struct MessageOptions {
    std::string title;       // empty: the window's title
    bool ownerless = false;  // not tied to the launcher window
    bool topMost = false;    // kept above every other window and brought to the front
};

class LauncherView {
public:
    virtual ~LauncherView() = default;

    // Inner text of the page element `id`. Callers never pass an empty text.
    virtual void setElementText(const std::string& id, const std::string& text) = 0;
    // Calls the page function `name` with one string argument, handed over as
    // a value (never pasted into script text). False when the page has no
    // document to call into.
    virtual bool callPageFunction(const std::string& name, const std::string& argument) = 0;
    // Checked state of a page check box (the window's data exchange).
    virtual void setChecked(const std::string& id, bool checked) = 0;
    // Modal box with an OK button.
    virtual void showMessage(const std::string& text, MessageIcon icon,
                             const MessageOptions& options = {}) = 0;
    // Modal Yes/No question with the question icon; true for Yes.
    virtual bool askYesNo(const std::string& text) = 0;
    virtual void minimise() = 0;
    // Ends the window's modal run with `result`; the program then exits.
    virtual void endDialog(int result) = 0;
    // Keeps the main loop running (page calls arrive meanwhile) until `done`
    // holds or `timeout` passes; true when `done` held.
    virtual bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;
    // Runs `task` once on the window's thread after `delay`, unless the
    // window has closed by then.
    virtual void runLater(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

}  // namespace zanth
