// The one list of codes: no number named twice, and a README whose tables
// say what the list says.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "CodeTables.h"
#include "codes/Codes.h"

namespace {

// Reads the whole file named by ZANTH_README. An unreadable file adds a non-fatal failure and
// yields an empty string.
std::string readme() {
    std::ifstream in(ZANTH_README, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(in) << "cannot read " << ZANTH_README;
    return text.str();
}

// The numbers in a table's first cell: "21020", "20441 / 20451", "21020-21028".
std::set<long long> numbersOfCell(const std::string& cell) {
    std::set<long long> numbers;
    long long rangeStart = -1;
    std::size_t i = 0;
    while (i < cell.size()) {
        if (!std::isdigit(static_cast<unsigned char>(cell[i]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < cell.size() && std::isdigit(static_cast<unsigned char>(cell[end]))) ++end;
        const long long n = std::stoll(cell.substr(i, end - i));
        if (rangeStart >= 0) {
            for (long long k = rangeStart; k <= n; ++k) numbers.insert(k);
            rangeStart = -1;
        } else if (end < cell.size() && cell[end] == '-') {
            rangeStart = n;
        } else {
            numbers.insert(n);
        }
        i = end;
    }
    return numbers;
}

TEST(CodeList, NoTwoNamesShareANumber) {
    std::map<long long, const char*> seen;
    for (const tavo::CodeInfo& info : tavo::kCodeList) {
        // emplace keeps the first name seen for a value, so a duplicate value reports both names.
        const auto [it, inserted] = seen.emplace(info.value, info.name);
        EXPECT_TRUE(inserted) << info.value << " is named " << it->second << " and " << info.name;
    }
}

TEST(CodeList, EveryCodeTheReadmeNamesIsListed) {
    std::set<long long> listed;
    for (const tavo::CodeInfo& info : tavo::kCodeList) listed.insert(info.value);
    std::istringstream lines(readme());
    std::string line;
    bool inCodeTable = false;
    int rowsChecked = 0;
    while (std::getline(lines, line)) {
        // A row starting with "| code |" opens a table and any line not starting with '|' closes
        // it. The "|---" separator row is skipped.
        if (line.rfind("| code |", 0) == 0) {
            inCodeTable = true;
            continue;
        }
        if (line.rfind("|", 0) != 0) {
            inCodeTable = false;
            continue;
        }
        if (!inCodeTable || line.rfind("|---", 0) == 0) continue;
        // The first cell is the text between the first and second '|'.
        const std::string first = line.substr(1, line.find('|', 1) - 1);
        for (long long n : numbersOfCell(first)) {
            EXPECT_TRUE(listed.count(n)) << "the README names " << n << " which the list lacks: " << line;
            // Counts numbers, not rows: a range cell adds one per value it covers.
            ++rowsChecked;
        }
    }
    EXPECT_GT(rowsChecked, 100);  // the tables were found at all
}

TEST(CodeTables, ReadmeHoldsTheTablesOfTheList) {
    const std::string text = readme();
    std::string updated = text;
    // replaceCodeTables rewrites the tables in the copy from the list; an unchanged copy means the
    // README already matches.
    ASSERT_TRUE(zanth::tools::replaceCodeTables(updated)) << "the README lacks the code-table markers";
    EXPECT_TRUE(updated == text) << "the README's code tables differ from the list: run "
                                    "`zanth-code-tables --update README.md`";
}

}  // namespace
