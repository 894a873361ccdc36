/*
 * Turns the bytes at the start of a connection into a RequestHead, or decides to wait for more or
 * to refuse with a status. parseRequestHead applies the size limits first and then splits the head
 * at CRLF. It reads the first line as the request line and each later line as a field, and checks
 * the body length fields last. field and queryValue are the lookups the service uses on the
 * result.
 */
#include "RequestHead.h"

#include <algorithm>
#include <cctype>

namespace zanth::tools {

namespace {

constexpr int kBadRequest = 400;
constexpr int kTooLarge = 413;
constexpr int kHeadTooLarge = 431;
// Nineteen decimal digits reach at most 9999999999999999999, which is below the uint64_t maximum,
// so stoull cannot overflow.
constexpr std::size_t kMaxDigits = 19;

bool isTokenChar(unsigned char c) {
    static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
    return std::isalnum(c) || kExtra.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

bool isTargetChar(unsigned char c) { return c > 0x20 && c < 0x7f; }

// Tab, space, visible ASCII and bytes of 0x80 and up are allowed; other control characters and DEL
// are refused.
bool isFieldValueChar(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Exactly two single spaces are required, so a doubled or trailing space is refused; the version
// must be "HTTP/1." plus one digit, and parseRequestHead refuses minor versions above 1 later.
bool parseRequestLine(std::string_view line, RequestHead& head) {
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return false;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!isToken(method) || target.empty() || target.front() != '/' ||
        !std::all_of(target.begin(), target.end(),
                     [](char c) { return isTargetChar(static_cast<unsigned char>(c)); }))
        return false;
    if (version.size() != 8 || !version.starts_with("HTTP/1.") ||
        !std::isdigit(static_cast<unsigned char>(version[7])))
        return false;
    head.method.assign(method);
    head.target.assign(target);
    head.minorVersion = version[7] - '0';
    const std::size_t question = target.find('?');
    head.path.assign(target.substr(0, question));
    head.query =
        question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
    return true;
}

bool parseField(std::string_view line, RequestHead& head) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return false;
    // The name must be a token right up to the colon, so "Host : x" is refused; the value loses
    // leading and trailing spaces and tabs.
    const std::string_view value = trim(line.substr(colon + 1));
    if (!std::all_of(value.begin(), value.end(),
                     [](char c) { return isFieldValueChar(static_cast<unsigned char>(c)); }))
        return false;
    head.fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return true;
}

// Content-Length must be plain digits, one value; Transfer-Encoding is not
// spoken here (bodies are small and always sized).
int checkBodyFields(RequestHead& head) {
    int lengths = 0;
    for (const auto& [name, value] : head.fields) {
        if (equalNoCase(name, "Transfer-Encoding")) return kBadRequest;
        if (!equalNoCase(name, "Content-Length")) continue;
        // A second Content-Length is refused even when it repeats the same value.
        if (++lengths > 1 || value.empty() || value.size() > kMaxDigits ||
            value.find_first_not_of("0123456789") != std::string::npos)
            return kBadRequest;
        head.contentLength = std::stoull(value);
    }
    return head.contentLength > kMaxRequestBody ? kTooLarge : 0;
}

HeadResult refuse(int status) { return HeadResult{HeadStatus::refused, 0, status}; }

// Also the line still arriving: one that never ends is refused once too long.
bool hasOverlongLine(std::string_view data) {
    for (std::size_t start = 0; start < data.size();) {
        const std::size_t newline = data.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? data.size() : newline + 1;
        // Line ends count toward the limit: 4095 characters plus "\n" make 4096 and pass, while
        // one more character is refused.
        if (end - start > kMaxHeadLine) return true;
        start = end;
    }
    return false;
}

}  // namespace

const std::string* RequestHead::field(std::string_view name) const {
    for (const auto& [fieldName, value] : fields)
        if (equalNoCase(fieldName, name)) return &value;
    return nullptr;
}

// Names are compared raw and the first match wins; "a&b=1" gives an empty value for "a", the same
// as for an absent name.
std::string RequestHead::queryValue(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name)
            return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
    return {};
}

HeadResult parseRequestHead(std::string_view data, RequestHead& head) {
    // The head is reset first, so a refused or incomplete parse never keeps fields from an earlier
    // call.
    head = RequestHead{};
    const std::size_t end = data.find("\r\n\r\n");
    const std::string_view headBytes = data.substr(0, end == std::string_view::npos ? data.size() : end + 4);
    // Only the first kMaxRequestHead bytes are scanned for long lines, which bounds the work
    // however much data has arrived.
    if (hasOverlongLine(headBytes.substr(0, kMaxRequestHead))) return refuse(kHeadTooLarge);
    if (end == std::string_view::npos)
        return data.size() >= kMaxRequestHead ? refuse(kHeadTooLarge) : HeadResult{};
    // A blank line found past the limit is still refused: the whole head, its blank line included,
    // must fit in kMaxRequestHead bytes.
    if (end + 4 > kMaxRequestHead) return refuse(kHeadTooLarge);
    // Cutting at end + 2 keeps the CRLF of the last field and drops the blank line, so every line
    // ends in CRLF and rest ends empty; for "GET / HTTP/1.1\r\nHost: x\r\n\r\n", end is 23, two
    // lines are parsed and the length returned is 27.
    std::string_view rest = data.substr(0, end + 2);
    bool first = true;
    while (!rest.empty()) {
        const std::size_t eol = rest.find("\r\n");
        const std::string_view line = rest.substr(0, eol);
        rest.remove_prefix(eol + 2);
        // A bare CR or LF inside a line is refused rather than taken as a line end.
        if (line.find_first_of("\r\n") != std::string_view::npos) return refuse(kBadRequest);
        if (first) {
            if (!parseRequestLine(line, head)) return refuse(kBadRequest);
            first = false;
            continue;
        }
        if (head.fields.size() >= kMaxHeaderFields) return refuse(kHeadTooLarge);
        if (!parseField(line, head)) return refuse(kBadRequest);
    }
    if (head.minorVersion > 1) return refuse(kBadRequest);
    if (const int status = checkBodyFields(head)) return refuse(status);
    return HeadResult{HeadStatus::complete, end + 4, 0};
}

}  // namespace zanth::tools
