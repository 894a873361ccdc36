#include "WidePath.h"

#include "PathText.h"

namespace tavo {

// wchar_t holds UTF-16 units on Windows, so the conversions of PathText.h
// serve the wide API directly.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring wideText(std::string_view utf8) {
    const std::u16string units = toUtf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::wstring widePath(std::string_view utf8) {
    std::wstring wide = wideText(utf8);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return wide;
}

std::string utf8Of(std::wstring_view wide) {
    return fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace tavo
