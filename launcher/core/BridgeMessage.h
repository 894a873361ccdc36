// A message of the page's script bridge as the window receives it: a call of
// one of the external methods with its arguments, or a click on an element.
// The page side sends JSON; everything is checked here before it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zanth {

using BridgeValue = std::variant<std::nullptr_t, bool, double, std::string>;

struct BridgeMessage {
    enum class Kind { Method, Click };
    Kind kind = Kind::Method;
    std::string name;               // method name, or the clicked element's id
    std::vector<BridgeValue> args;  // a method's arguments
    bool checked = false;           // a click: the element's checked state
};

// {"method": NAME, "args": [...]} or {"click": ID, "checked": BOOL}; nothing
// for any other text. Argument values are null, booleans, numbers or strings.
std::optional<BridgeMessage> parseBridgeMessage(const std::string& json);

// Strict conversions of one argument; nothing when the value has another
// type or lies outside the range.
std::optional<std::int32_t> asInt32(const BridgeValue& value);
std::optional<std::uint16_t> asUInt16(const BridgeValue& value);
std::optional<bool> asBool(const BridgeValue& value);
// A text that may be null: the outer optional is empty for another type.
std::optional<std::optional<std::string>> asNullableText(const BridgeValue& value);

}  // namespace zanth
