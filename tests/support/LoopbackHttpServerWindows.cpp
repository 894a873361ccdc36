// The loopback server on Winsock, plain HTTP only: the Windows build has no
// TLS library for a server (its HTTPS case runs against a server of the
// Linux side).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "LoopbackHttpServer.h"

namespace tavotest {

namespace {

// Poll time-out in milliseconds for both acceptLoop() and receive(), so each notices stop() within
// about 50 ms.
constexpr int kAcceptPollMs = 50;
constexpr int kBacklog = 64;
constexpr uint32_t kLoopbackNet = 127;

// Winsock is started once for the process and stays up.
void startWinsock() {
    // The function-local static runs WSAStartup once for the process, and the cached result makes
    // every call throw if the start failed.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("loopback server: Winsock did not start");
}

SOCKET socketOf(intptr_t fd) { return static_cast<SOCKET>(fd); }

}  // namespace

ServerConnection::ServerConnection(LoopbackHttpServer& server, intptr_t fd, void* ssl)
    : server_(server), fd_(fd), ssl_(ssl) {}

bool ServerConnection::send(const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0 && !dropped_) {
        // Winsock's send takes an int length, so data goes out in pieces of at most 1 << 30 bytes.
        const int piece = static_cast<int>(std::min<std::size_t>(length, 1 << 30));
        const int n = ::send(socketOf(fd_), p, piece, 0);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return !dropped_;
}

// Waits in short polls: under Wine a shutdown() from the stopping thread does
// not wake a recv() that is already waiting.
bool ServerConnection::receive(std::string& buffer) {
    for (;;) {
        // Checked before each poll, so a read waiting on a stopped server ends within one 50 ms
        // poll.
        if (server_.stopping()) return false;
        WSAPOLLFD p{socketOf(fd_), POLLRDNORM, 0};
        const int ready = ::WSAPoll(&p, 1, kAcceptPollMs);
        // A poll error ends the connection; once the socket is ready, a single recv below reads
        // what is there.
        if (ready < 0) return false;
        if (ready > 0) break;
    }
    char chunk[16384];
    const int n = ::recv(socketOf(fd_), chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

void ServerConnection::drop() {
    // Shuts both directions but leaves closing to serve(); send() stops at once because of the
    // flag.
    dropped_ = true;
    ::shutdown(socketOf(fd_), SD_BOTH);
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, Tls tls, const std::string& address, uint16_t port)
    : handler_(std::move(handler)), tls_(tls), address_(address) {
    // Any TLS mode throws before a socket is made.
    if (tls_ != Tls::Off) throw std::runtime_error("loopback server: no TLS in the Windows build");
    listen(port);
}

LoopbackHttpServer::LoopbackHttpServer(Handler, const TlsFiles&, const std::string& address, uint16_t)
    : tls_(Tls::SelfSigned), address_(address) {
    // Always throws, so no socket or thread is created and the destructor does not run.
    throw std::runtime_error("loopback server: no TLS in the Windows build");
}

void LoopbackHttpServer::listen(uint16_t port) {
    // Winsock must be running before the first socket call.
    startWinsock();
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) throw std::runtime_error("loopback server: no socket");
    listenFd_ = static_cast<intptr_t>(listener);
    // SO_EXCLUSIVEADDRUSE keeps another socket from binding the same address and port while this
    // one holds it.
    BOOL exclusive = TRUE;
    ::setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    if (::inet_pton(AF_INET, address_.c_str(), &bound.sin_addr) != 1 ||
        (ntohl(bound.sin_addr.s_addr) >> 24) != kLoopbackNet)
        throw std::runtime_error("loopback server: not a loopback address: " + address_);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(listener, kBacklog) != 0)
        throw std::runtime_error("loopback server: cannot listen on " + address_ + ":" +
                                 std::to_string(port));
    // Winsock takes the address length as an int. getsockname reports the real port when 0 was
    // requested.
    int length = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

void LoopbackHttpServer::stop() {
    // Only the first call proceeds; later calls, including the destructor's, return at once.
    if (stopping_.exchange(true)) return;
    // Joining the accept thread first keeps connections_ and openFds_ from changing during the
    // steps below.
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Shutting down each open socket ends reads in progress; receive() also sees stopping_ at
        // its next poll.
        for (intptr_t fd : openFds_) ::shutdown(socketOf(fd), SD_BOTH);
    }
    changed_.notify_all();
    // Every connection thread ends before the listener is closed.
    for (std::thread& thread : connections_) thread.join();
    if (listenFd_ != -1) ::closesocket(socketOf(listenFd_));
}

void LoopbackHttpServer::acceptLoop() {
    while (!stopping()) {
        WSAPOLLFD p{socketOf(listenFd_), POLLRDNORM, 0};
        // Time-outs, poll errors and failed accepts all loop back to recheck stopping().
        if (::WSAPoll(&p, 1, kAcceptPollMs) <= 0) continue;
        const SOCKET fd = ::accept(socketOf(listenFd_), nullptr, nullptr);
        if (fd == INVALID_SOCKET) continue;
        BOOL yes = TRUE;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
        std::lock_guard<std::mutex> guard(mutex_);
        // Recorded under the lock before the thread starts, so stop() can shut it down.
        openFds_.push_back(static_cast<intptr_t>(fd));
        connections_.emplace_back([this, fd] { serve(static_cast<intptr_t>(fd)); });
    }
}

void LoopbackHttpServer::serve(intptr_t fd) {
    // This build has no TLS, so the connection always gets a null TLS handle.
    ServerConnection connection(*this, fd, nullptr);
    serveRequests(connection);
    // Removal and close share the lock, so stop() never shuts down a socket already closed here.
    std::lock_guard<std::mutex> guard(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::shutdown(socketOf(fd), SD_BOTH);
    ::closesocket(socketOf(fd));
}

uint16_t refusedLoopbackPort() {
    // Winsock is started here because this may be called before any server exists.
    startWinsock();
    const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(fd);
    return ntohs(address.sin_port);
}

// Windows has no such signal: a send to a closed connection fails with an error.
bool ignoreBrokenPipes() { return true; }

}  // namespace tavotest
