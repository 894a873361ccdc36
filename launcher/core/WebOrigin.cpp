/*
 * Reduces absolute addresses to normalized origins and compares them. originOf splits at the first
 * "://", checks and lowers the scheme, and takes the authority up to the first '/', '?', '#' or
 * backslash. It then drops any user info and splits off and normalizes the port. hostOf and
 * sameOrigin work only on originOf's result.
 */
#include "core/WebOrigin.h"

#include <algorithm>
#include <cctype>

namespace zanth {

namespace {

struct DefaultPort {
    const char* scheme;
    const char* port;
};
constexpr DefaultPort kDefaultPorts[] = {{"http", "80"}, {"https", "443"}};
constexpr unsigned long kMaxPort = 65535;

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool validScheme(const std::string& scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    return std::all_of(scheme.begin(), scheme.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

bool allDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::string originOf(const std::string& address) {
    const std::size_t colon = address.find("://");
    if (colon == std::string::npos) return {};
    const std::string scheme = lowered(address.substr(0, colon));
    if (!validScheme(scheme)) return {};

    const std::size_t start = colon + 3;
    const std::size_t end = address.find_first_of("/?#\\", start);
    std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The last '@' ends the user info, so an '@' inside a password goes with it.
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);

    // The port follows the last colon outside an IPv6 literal's brackets.
    std::string host = authority, port;
    const std::size_t bracket = authority.rfind(']');
    const std::size_t portColon = authority.rfind(':');
    if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket)) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
        if (!port.empty()) {
            if (!allDigits(port)) return {};
            // Leading zeros are removed but one digit stays: "0080" becomes "80" and "000" becomes
            // "0".
            port.erase(0, std::min(port.find_first_not_of('0'), port.size() - 1));
            // Once the zeros are gone, more than five digits cannot be a port, and the length
            // check keeps stoul from overflowing.
            if (port.size() > 5 || std::stoul(port) > kMaxPort) return {};
        }
    }
    if (host.empty()) return {};
    if (port.empty())
        for (const DefaultPort& d : kDefaultPorts)
            if (scheme == d.scheme) port = d.port;
    std::string origin = scheme + "://" + lowered(host);
    if (!port.empty()) origin += ":" + port;
    return origin;
}

std::string hostOf(const std::string& address) {
    const std::string origin = originOf(address);
    if (origin.empty()) return {};
    const std::size_t start = origin.find("://") + 3;
    const std::size_t bracket = origin.rfind(']');
    // Without a port, the last colon is either the one in "://" or one inside IPv6 brackets, and
    // both mean the host runs to the end.
    std::size_t end = origin.rfind(':');
    if (end < start || (bracket != std::string::npos && end < bracket)) end = std::string::npos;
    return origin.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool sameOrigin(const std::string& a, const std::string& b) {
    const std::string origin = originOf(a);
    // Two addresses without an origin never count as the same.
    return !origin.empty() && origin == originOf(b);
}

}  // namespace zanth
