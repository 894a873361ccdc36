/*
 * Splits one patch-list line at tabs and fills a PatchListEntry from the pieces. The last field
 * always becomes url. The fields before it go, in order, to the setters of kPositionalFields, at
 * most eight. Numeric setters read through leadingDecimalU64, and text setters assign the field as
 * it is.
 */
#include "PatchListLine.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/DecimalText.h"

namespace tavo {

namespace {

using FieldSetter = void (*)(PatchListEntry&, std::string_view);

void setPatchSize(PatchListEntry& e, std::string_view f) { e.patchSize = leadingDecimalU64(f); }
void setInstallFileSize(PatchListEntry& e, std::string_view f) { e.installFileSize = leadingDecimalU64(f); }
void setExtra1(PatchListEntry& e, std::string_view f) { e.extra1 = leadingDecimalU64(f); }
void setExtra2(PatchListEntry& e, std::string_view f) { e.extra2 = leadingDecimalU64(f); }
void setVersion(PatchListEntry& e, std::string_view f) { e.version = f; }
void setExtraText(PatchListEntry& e, std::string_view f) { e.extraText = f; }
void setHashBlockSize(PatchListEntry& e, std::string_view f) { e.hashBlockSize = leadingDecimalU64(f); }
void setHashes(PatchListEntry& e, std::string_view f) { e.hashes = f; }

// Positions 1 to 8 of a line; fields after them, up to the last, are ignored.
constexpr FieldSetter kPositionalFields[] = {
    setPatchSize, setInstallFileSize, setExtra1,        setExtra2,
    setVersion,   setExtraText,       setHashBlockSize, setHashes,
};

// Never returns an empty vector: a line without tabs gives one field, and "a\t\tb" gives "a", "",
// "b", so empty fields keep their positions.
std::vector<std::string_view> splitAtTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) break;
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    // The text after the last tab is the final field; it is empty when the line ends in a tab.
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

PatchListEntry parsePatchListLine(std::string_view line) {
    const std::vector<std::string_view> fields = splitAtTabs(line);
    PatchListEntry entry;
    // splitAtTabs returns at least one field, so back() has an element and fields.size() - 1
    // cannot wrap.
    entry.url = fields.back();
    // With 11 fields, 10 come before the url and min(10, 8) = 8 setters run. With 3 fields only
    // patchSize and installFileSize are set, and the rest stay as the default-constructed entry
    // has them.
    const std::size_t positional = std::min(fields.size() - 1, std::size(kPositionalFields));
    for (std::size_t i = 0; i < positional; ++i) kPositionalFields[i](entry, fields[i]);
    return entry;
}

}  // namespace tavo
