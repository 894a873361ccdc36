/*
 * Parses one JSON text from the page into a BridgeMessage and then converts its arguments
 * strictly. parseBridgeMessage rejects texts over 64 KiB, texts that are not a JSON object, and
 * objects of the wrong shape. An object with a "click" member is always read as a click, and any
 * "method" member beside it is ignored. Otherwise both "method" and "args" must be present.
 * Arguments are stored as a variant of null, bool, double or string, and the as* helpers extract
 * one type each, giving an empty optional for any other.
 */
#include "core/BridgeMessage.h"

#include <cmath>
#include <limits>

#include <rapidjson/document.h>

namespace zanth {

namespace {

// A page sends a few short arguments; a larger message is not ours.
constexpr std::size_t kMaxMessageBytes = 64 * 1024;
// Checked before any argument is converted, so a ninth argument rejects the message without
// reading the others.
constexpr std::size_t kMaxArguments = 8;

// Appends a null, boolean, number or string; false for any other value.
bool appendValue(const rapidjson::Value& v, std::vector<BridgeValue>& values) {
    if (v.IsNull())
        values.emplace_back(nullptr);
    else if (v.IsBool())
        values.emplace_back(v.GetBool());
    else if (v.IsNumber())
        values.emplace_back(v.GetDouble());
    else if (v.IsString())
        values.emplace_back(std::in_place_type<std::string>, v.GetString(), v.GetStringLength());
    else
        return false;
    return true;
}

// Null when the object has no member of that name; with duplicate names, FindMember's linear
// search yields the first.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

template <typename Int>
std::optional<Int> integral(const BridgeValue& value) {
    const double* number = std::get_if<double>(&value);
    // Rejects NaN, infinities and fractions: 2.5 gives nothing, and -0.0 passes as 0.
    if (number == nullptr || !std::isfinite(*number) || std::trunc(*number) != *number) return std::nullopt;
    // Range check done in double before the cast, so the cast never overflows: for uint16, -1 and
    // 65536 fail and 65535 passes.
    if (*number < static_cast<double>(std::numeric_limits<Int>::min()) ||
        *number > static_cast<double>(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return static_cast<Int>(*number);
}

}  // namespace

std::optional<BridgeMessage> parseBridgeMessage(const std::string& json) {
    if (json.size() > kMaxMessageBytes) return std::nullopt;
    rapidjson::Document document;
    // Iterative: nesting in a hostile message cannot exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(json.c_str(), json.size());
    if (document.HasParseError() || !document.IsObject()) return std::nullopt;

    BridgeMessage message;
    if (const rapidjson::Value* click = member(document, "click")) {
        const rapidjson::Value* checked = member(document, "checked");
        // A message with a "click" member that is not a string, or without a boolean "checked",
        // fails outright rather than being tried as a method call.
        if (!click->IsString() || checked == nullptr || !checked->IsBool()) return std::nullopt;
        message.kind = BridgeMessage::Kind::Click;
        message.name.assign(click->GetString(), click->GetStringLength());
        message.checked = checked->GetBool();
        return message;
    }
    const rapidjson::Value* method = member(document, "method");
    const rapidjson::Value* args = member(document, "args");
    // An empty args array is accepted, giving a method call with no arguments.
    if (method == nullptr || !method->IsString() || args == nullptr || !args->IsArray() ||
        args->Size() > kMaxArguments)
        return std::nullopt;
    message.name.assign(method->GetString(), method->GetStringLength());
    // A single object or array element rejects the whole message; kind stays at its default,
    // Method.
    for (const rapidjson::Value& arg : args->GetArray())
        if (!appendValue(arg, message.args)) return std::nullopt;
    return message;
}

std::optional<std::int32_t> asInt32(const BridgeValue& value) { return integral<std::int32_t>(value); }
std::optional<std::uint16_t> asUInt16(const BridgeValue& value) { return integral<std::uint16_t>(value); }

std::optional<bool> asBool(const BridgeValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) return *b;
    return std::nullopt;
}

// Three outcomes: a null argument gives an outer optional holding an empty inner one, a string
// gives both filled, and any other type gives an empty outer optional.
std::optional<std::optional<std::string>> asNullableText(const BridgeValue& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) return std::optional<std::string>();
    if (const std::string* text = std::get_if<std::string>(&value)) return std::optional<std::string>(*text);
    return std::nullopt;
}

}  // namespace zanth
