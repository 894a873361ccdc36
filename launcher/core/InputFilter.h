// What the window does with keyboard and mouse input before the page sees it,
// so that the page behaves like an application: no developer keys, no context
// menu, no double-click selection, and a top band that drags the window.
#pragma once

#include <cstdint>
#include <optional>

namespace zanth {

enum class Key { F4, F12, Menu, Other };

struct KeyPress {
    Key key = Key::Other;
    bool alt = false;
};

enum class KeyAction {
    Pass,           // to the page
    Swallow,        // nobody sees it
    MenuKeyNotice,  // the notice that the Menu key cannot be used, then swallowed
    RequestClose,   // Alt+F4: the close confirmation
};

inline constexpr char kMenuKeyText[] = "키보드 Menu key 는 사용할 수 없습니다.";

KeyAction filterKey(const KeyPress& press);

// Back and Forward: the extra buttons that navigate a web view's history.
enum class MouseButton { Left, Middle, Right, Back, Forward };

struct ButtonPress {
    MouseButton button = MouseButton::Left;
    std::uint32_t timeMs = 0;  // event time
    int x = 0, y = 0;          // pointer, screen coordinates
    int windowLeft = 0, windowTop = 0, windowRight = 0;
};

enum class ButtonAction {
    Pass,
    Swallow,
    // The top band: the page gets the press, and the window moves once the
    // pointer moves on with the button held (a click stays a click).
    DragThenPass,
};

inline constexpr int kDragBandHeight = 36;

class InputFilter {
public:
    // The toolkit's double-click time and distance, and its drag threshold.
    InputFilter(std::uint32_t doubleClickMs, int doubleClickDistance, int dragThreshold = 8)
        : doubleClickMs_(doubleClickMs),
          doubleClickDistance_(doubleClickDistance),
          dragThreshold_(dragThreshold) {}

    // One button press. A second left press within the double-click time and
    // distance is the double click, swallowed like the right button.
    ButtonAction onPress(const ButtonPress& press);
    // The pointer moved with the left button held (screen coordinates): true
    // once, when a press in the top band becomes a drag of the window.
    bool onMotion(int x, int y);
    void onRelease() { dragFrom_.reset(); }

private:
    bool secondOfDoubleClick(const ButtonPress& press) const;

    std::uint32_t doubleClickMs_;
    int doubleClickDistance_;
    int dragThreshold_;
    std::optional<ButtonPress> dragFrom_;
    bool havePrevious_ = false;
    ButtonPress previous_;
};

// The top band of the window, as the window system reports positions on
// several screens: a left edge and pointer both negative count the edge as
// positive.
bool inDragBand(const ButtonPress& press);

}  // namespace zanth
