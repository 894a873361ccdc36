// zanth-code-tables: prints the README's code tables from the list of codes,
// or with --update FILE rewrites them in place between their markers.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "CodeTables.h"

// With no arguments it prints the tables to stdout and returns 0, and with --update FILE it
// rewrites that file in place. Any other argument shape prints the usage and returns 2, and a
// read, marker or write failure returns 1.
int main(int argc, char** argv) {
    using namespace zanth::tools;
    if (argc == 1) {
        std::fputs(codeTablesMarkdown().c_str(), stdout);
        return 0;
    }
    if (argc != 3 || std::strcmp(argv[1], "--update") != 0) {
        std::fprintf(stderr, "usage: zanth-code-tables [--update README.md]\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves this stream failed, so the check comes after the read
    // attempt.
    if (!in) {
        std::fprintf(stderr, "zanth-code-tables: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string updated = text.str();
    if (!replaceCodeTables(updated)) {
        std::fprintf(stderr, "zanth-code-tables: %s lacks the markers\n  %s\n  %s\n", argv[2],
                     kCodeTablesBegin, kCodeTablesEnd);
        return 1;
    }
    // The file is truncated only after the markers were found, so a file without them is left
    // untouched.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << updated;
    if (!out.flush()) {
        std::fprintf(stderr, "zanth-code-tables: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
