/*
 * Splits a response's header block, with the status line already removed, into name/value fields.
 * It also records how many bytes the block took up, counting its closing empty line. parse first
 * clears earlier fields and leaves the object empty when the input is malformed.
 */
#include "HttpHeaders.h"

#include <string_view>

namespace tavo {

namespace {
constexpr std::string_view kEndOfHeaders = "\r\n\r\n";
}  // namespace

void HttpHeaders::clear() {
    fields_.clear();
    blockLength_ = 0;
}

bool HttpHeaders::parse(const char* text, std::size_t length) {
    clear();
    const std::string_view block(text, length);
    // The block may start with the empty line itself.
    std::size_t end;
    // A block that is only CR LF yields no fields, with end 0 and blockLength_ 2.
    if (block.substr(0, 2) == "\r\n") {
        end = 0;
    } else {
        end = block.find(kEndOfHeaders);
        if (end == std::string_view::npos) return false;
        end += 2;  // the last header line keeps its CR LF
    }
    std::size_t pos = 0;
    // For "A: 1\r\nB:2\r\n\r\n", end is 11 and the lines give A=1 and B=2, with leading spaces and
    // tabs of each value skipped. blockLength_ becomes 13, the whole block.
    while (pos < end) {
        std::size_t colon = block.find(':', pos);
        std::size_t lineEnd = block.find("\r\n", pos);
        // A line with no colon before its CR LF fails the whole parse.
        if (colon == std::string_view::npos || colon > lineEnd) {
            clear();
            return false;
        }
        std::size_t valueStart = colon + 1;
        while (valueStart < lineEnd && (block[valueStart] == ' ' || block[valueStart] == '\t')) ++valueStart;
        std::size_t cr = block.find('\r', valueStart);
        fields_.emplace(std::string(block.substr(pos, colon - pos)),
                        std::string(block.substr(valueStart, cr - valueStart)));
        pos = cr + 2;
    }
    blockLength_ = end + 2;
    return true;
}

bool HttpHeaders::find(const std::string& name, std::string& value) const {
    auto it = fields_.find(name);
    if (it == fields_.end()) return false;
    value = it->second;
    return true;
}

}  // namespace tavo
