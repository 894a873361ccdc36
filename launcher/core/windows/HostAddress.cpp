// This machine's first IPv4 address, through Winsock's resolver.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "core/UnattendedVariant.h"

namespace zanth {

namespace {

// Room for the host name; gethostname is given one byte less, so the zero from the initializer
// always ends the string.
constexpr std::size_t kHostNameSize = 256;

struct AddrInfoFree {
    // Used at 48 so the list from getaddrinfo is released on every return after it.
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Winsock is needed only for the resolver; it stays up while the lookup runs.
class WinsockUse {
public:
    // ready_ is true only when WSAStartup accepted version 2.2, and only then does the destructor
    // call WSACleanup; copying is deleted so cleanup cannot run twice.
    WinsockUse() : ready_(WSAStartup(MAKEWORD(2, 2), &data_) == 0) {}
    ~WinsockUse() {
        if (ready_) WSACleanup();
    }
    WinsockUse(const WinsockUse&) = delete;
    WinsockUse& operator=(const WinsockUse&) = delete;
    bool ready() const { return ready_; }

private:
    WSADATA data_{};
    bool ready_;
};

}  // namespace

std::string firstIpv4Address() {
    const WinsockUse winsock;
    if (!winsock.ready()) return {};
    char host[kHostNameSize] = {};
    if (gethostname(host, sizeof host - 1) != 0) return {};

    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // The AF_INET hint keeps the results to IPv4, so the first entry's ai_addr can be read as a
    // sockaddr_in; a failed or empty lookup gives an empty string.
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return {};
    std::unique_ptr<addrinfo, AddrInfoFree> list(found);

    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) return {};
    return text;
}

}  // namespace zanth
