/*
 * Renders Markdown code tables from tavo::kCodeList and splices them into a text between the two
 * markers declared in the header. Each table holds the codes of one kind, sorted by value, under a
 * title and an optional introduction, with '|' escaped in the free-text columns. Tables appear in
 * kTables order. replaceCodeTables keeps both markers and replaces only what lies between them.
 */
#include "CodeTables.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "codes/Codes.h"

namespace zanth::tools {

namespace {

using tavo::CodeInfo;
using tavo::CodeKind;

struct Table {
    CodeKind kind;
    const char* title;
    const char* introduction;
};

// The order of this array is the order of the sections in the output; a kind absent from it never
// appears, and one listed twice would print twice.
constexpr Table kTables[] = {
    {CodeKind::Result, "Result codes of the exported functions", nullptr},
    {CodeKind::Detail, "Detail codes on the error stack",
     "Read newest first with `tavoPatchGetErrorCodes`. HTTP status codes and the server's "
     "\"X-Patch-Error-Code\" values are pushed as they are."},
    {CodeKind::System, "Operating-system error numbers",
     "Pushed directly beneath 19900, as the Windows error number on every platform; on Linux "
     "the errno in brackets is mapped to it, and an errno without an equivalent is reported as "
     "0x20000000 + errno."},
    {CodeKind::Status, "HTTP statuses named by the launcher", nullptr},
    {CodeKind::Launcher, "Codes of the launcher's notifications", nullptr},
    {CodeKind::Foreign, "Codes of the launcher's message table from outside the library",
     "The launcher's error texts match them as they are; this library never pushes them."},
    {CodeKind::Server, "Codes of zanth-patch-server (\"X-Patch-Error-Code\")", nullptr},
};

// A table cell: a '|' would end the cell early.
std::string cell(std::string_view text) {
    std::string out;
    for (char c : text) {
        // A backslash goes before each pipe, so "a|b" becomes "a\|b".
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

void appendTable(std::string& out, const Table& table) {
    std::vector<const CodeInfo*> rows;
    for (const CodeInfo& info : tavo::kCodeList)
        if (info.kind == table.kind) rows.push_back(&info);
    // stable_sort keeps the list's own order among codes that share a value.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CodeInfo* a, const CodeInfo* b) { return a->value < b->value; });
    out += "### ";
    out += table.title;
    out += "\n\n";
    if (table.introduction) {
        out += table.introduction;
        out += "\n\n";
    }
    out += "| code | name | where it arises | meaning |\n|---|---|---|---|\n";
    for (const CodeInfo* row : rows) {
        out += "| " + std::to_string(row->value) + " | `" + row->name + "` | " + cell(row->where) + " | " +
               cell(row->meaning) + " |\n";
    }
}

}  // namespace

std::string codeTablesMarkdown() {
    std::string out;
    for (const Table& table : kTables) {
        // A blank line separates tables; the first gets none, so the output starts with "###".
        if (!out.empty()) out += '\n';
        appendTable(out, table);
    }
    return out;
}

bool replaceCodeTables(std::string& text) {
    const std::size_t begin = text.find(kCodeTablesBegin);
    if (begin == std::string::npos) return false;
    const std::size_t bodyStart = begin + std::string_view(kCodeTablesBegin).size();
    // The end marker is searched for only after the begin marker, so one that comes before it
    // counts as missing.
    const std::size_t end = text.find(kCodeTablesEnd, bodyStart);
    if (end == std::string::npos) return false;
    // The markers themselves stay, and the body becomes a blank line, the tables and a newline, so
    // a second run over the result gives the same text.
    text.replace(bodyStart, end - bodyStart, "\n\n" + codeTablesMarkdown() + "\n");
    return true;
}

}  // namespace zanth::tools
