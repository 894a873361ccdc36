// The origin of a web address (scheme, host and port), which decides whether
// a page may reach the launcher's script bridge.
#pragma once

#include <string>

namespace zanth {

// "scheme://host:port" with scheme and host in lower case and the default
// port of http and https filled in; empty for a text that is not an
// absolute hierarchical address.
std::string originOf(const std::string& address);

// The host of an address as its origin names it (lower case, an IPv6
// literal in brackets); empty without an origin.
std::string hostOf(const std::string& address);

// Both addresses have an origin and it is the same.
bool sameOrigin(const std::string& a, const std::string& b);

}  // namespace zanth
