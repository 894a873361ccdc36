/*
 * Decides what happens to each key and mouse press before the page sees it. filterKey keeps no
 * state. InputFilter remembers the last left press to spot a double click, and the top-band press
 * that onMotion turns into a window drag once and onRelease forgets.
 */
#include "core/InputFilter.h"

#include <cstdlib>

namespace zanth {

KeyAction filterKey(const KeyPress& press) {
    // With Alt held every key but F4 is swallowed.
    if (press.alt) return press.key == Key::F4 ? KeyAction::RequestClose : KeyAction::Swallow;
    switch (press.key) {
        case Key::F12:
            return KeyAction::Swallow;
        case Key::Menu:
            return KeyAction::MenuKeyNotice;
        default:
            return KeyAction::Pass;
    }
}

bool inDragBand(const ButtonPress& press) {
    // Example: x -5 with windowLeft -100 gives left 100, so x - left is -105.
    const int left = press.x < 0 && press.windowLeft < 0 ? -press.windowLeft : press.windowLeft;
    // Example: y 130 with windowTop 100 is 30 pixels down, within the 36-pixel band.
    return press.y - press.windowTop <= kDragBandHeight && press.x - left <= press.windowRight;
}

bool InputFilter::secondOfDoubleClick(const ButtonPress& press) const {
    // timeMs is unsigned, so a press stamped earlier than the previous one wraps to a large
    // difference and is no double click.
    return havePrevious_ && press.timeMs - previous_.timeMs <= doubleClickMs_ &&
           std::abs(press.x - previous_.x) <= doubleClickDistance_ &&
           std::abs(press.y - previous_.y) <= doubleClickDistance_;
}

ButtonAction InputFilter::onPress(const ButtonPress& press) {
    switch (press.button) {
        // The page never goes back to the waiting page, nor forward past itself.
        case MouseButton::Back:
        case MouseButton::Forward:
        case MouseButton::Right:
            return ButtonAction::Swallow;
        case MouseButton::Middle:
            return ButtonAction::Pass;
        case MouseButton::Left:
            break;
    }
    if (secondOfDoubleClick(press)) {
        havePrevious_ = false;  // a third press starts over
        return ButtonAction::Swallow;
    }
    // Every single left press, in the band or not, becomes the first of a possible double click.
    havePrevious_ = true;
    previous_ = press;
    if (!inDragBand(press)) return ButtonAction::Pass;
    dragFrom_ = press;
    return ButtonAction::DragThenPass;
}

bool InputFilter::onMotion(int x, int y) {
    // A move under dragThreshold on both axes keeps the press a click: with 8, a move of 7 and 3
    // stays a click, while 8 on either axis starts the drag.
    if (!dragFrom_ ||
        (std::abs(x - dragFrom_->x) < dragThreshold_ && std::abs(y - dragFrom_->y) < dragThreshold_))
        return false;
    // Cleared so that true comes only once per press.
    dragFrom_.reset();
    return true;
}

}  // namespace zanth
