// Library paths (UTF-8, either separator) in the form the wide-character
// Windows API takes, and names the system hands back, in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tavo {

// The UTF-16 conversion of PathText.h, with every '/' turned into '\'.
std::wstring widePath(std::string_view utf8);
// The same conversion of a text that is no path: separators stay.
std::wstring wideText(std::string_view utf8);
// A UTF-16 text from the system (a file name, a message) in UTF-8.
std::string utf8Of(std::wstring_view wide);

}  // namespace tavo
