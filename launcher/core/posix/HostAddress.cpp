// This machine's first IPv4 address, through the system resolver.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "core/UnattendedVariant.h"

namespace zanth {

namespace {

constexpr std::size_t kHostNameSize = 256;

struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

std::string firstIpv4Address() {
    char host[kHostNameSize] = {};
    // Passing one byte less than the buffer leaves a final zero, so a cut-off name is still
    // terminated.
    if (gethostname(host, sizeof host - 1) != 0) return {};

    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    // AF_INET limits the answers to IPv4, and only the first entry is used.
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return {};
    std::unique_ptr<addrinfo, AddrInfoFree> list(found);

    char text[INET_ADDRSTRLEN] = {};
    // The requested family is AF_INET, so the address is a sockaddr_in.
    const auto* address = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) return {};
    return text;
}

}  // namespace zanth
