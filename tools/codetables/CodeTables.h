// The README's code tables, printed from the one list of codes.
#pragma once

#include <string>

namespace zanth::tools {

inline constexpr char kCodeTablesBegin[] =
    "<!-- code tables: printed from patch/codes/CodeList.def by `zanth-code-tables --update README.md` -->";
inline constexpr char kCodeTablesEnd[] = "<!-- end of code tables -->";

// Every table, markers excluded.
std::string codeTablesMarkdown();

// text with the part between the markers replaced by the tables; false when
// a marker is missing or out of order.
bool replaceCodeTables(std::string& text);

}  // namespace zanth::tools
