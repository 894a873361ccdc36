// The loopback server on POSIX sockets, with TLS through OpenSSL.
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tavotest {

namespace {

// The accept thread rechecks stopping() at least this often, in milliseconds, so stop() can join
// it within about 50 ms.
constexpr int kAcceptPollMs = 50;
constexpr long kDaySeconds = 24 * 60 * 60;

// Self-signed, expired since yesterday, for a host that is not 127.0.0.1:
// every check a client could make fails.
SSL_CTX* makeUntrustedTlsContext() {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!context || !key || !cert) throw std::runtime_error("TLS set-up failed");
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The validity runs from 2 × 86400 s before now to 86400 s before now, so the certificate is
    // expired from the moment it is made.
    X509_gmtime_adj(X509_getm_notBefore(cert), -2 * kDaySeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert), -kDaySeconds);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("wrong-host.invalid"), -1, -1, 0);
    // Issuer equals subject, and the certificate is signed with its own key below.
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    bool ok = SSL_CTX_use_certificate(context, cert) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) throw std::runtime_error("TLS certificate rejected");
    return context;
}

// Loads a PEM certificate chain and a PEM key. On any load failure the context is freed, and the
// exception names the certificate file.
SSL_CTX* makeTlsContextFromFiles(const LoopbackHttpServer::TlsFiles& files) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, files.certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        if (context) SSL_CTX_free(context);
        throw std::runtime_error("TLS certificate files rejected: " + files.certificate);
    }
    return context;
}

}  // namespace

ServerConnection::ServerConnection(LoopbackHttpServer& server, intptr_t fd, void* ssl)
    : server_(server), fd_(fd), ssl_(ssl) {}

// Loops because SSL_write and send may take only part of the data. Each piece is capped at 1 << 30
// bytes because SSL_write takes an int, so 3 GiB goes out in at least three writes. Returns false
// on a write error or after drop().
bool ServerConnection::send(const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0 && !dropped_) {
        long n = ssl_ ? SSL_write(static_cast<SSL*>(ssl_), p,
                                  static_cast<int>(std::min<std::size_t>(length, 1 << 30)))
                      : ::send(static_cast<int>(fd_), p, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return !dropped_;
}

// Does one read of at most 16384 bytes and appends it to what the buffer already holds. Returns
// false on end of stream or error.
bool ServerConnection::receive(std::string& buffer) {
    char chunk[16384];
    long n = ssl_ ? SSL_read(static_cast<SSL*>(ssl_), chunk, sizeof chunk)
                  : ::recv(static_cast<int>(fd_), chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Only shuts the socket down and leaves closing to serve(). The flag stops send() and suppresses
// the TLS close notification.
void ServerConnection::drop() {
    dropped_ = true;
    ::shutdown(static_cast<int>(fd_), SHUT_RDWR);
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, Tls tls, const std::string& address, uint16_t port)
    : handler_(std::move(handler)), tls_(tls), address_(address) {
    // TLS writes (session tickets, close notifications) go through plain
    // write() and may meet a client that already hung up.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls_ == Tls::SelfSigned) sslContext_ = makeUntrustedTlsContext();
    listen(port);
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, const TlsFiles& files, const std::string& address,
                                       uint16_t port)
    : handler_(std::move(handler)), tls_(Tls::SelfSigned), address_(address) {
    std::signal(SIGPIPE, SIG_IGN);
    sslContext_ = makeTlsContextFromFiles(files);
    listen(port);
}

void LoopbackHttpServer::listen(uint16_t port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    if (::inet_pton(AF_INET, address_.c_str(), &bound.sin_addr) != 1 ||
        (ntohl(bound.sin_addr.s_addr) >> 24) != 127)
        throw std::runtime_error("loopback server: not a loopback address: " + address_);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("loopback server: cannot listen on " + address_ + ":" +
                                 std::to_string(port));
    // With port 0 the kernel chooses a port, and getsockname reads back the one actually bound.
    socklen_t length = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
    // The accept thread starts last, after the socket, port and TLS context it uses are set.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // stop() runs before the context is freed, so no connection thread can still be using it.
    stop();
    if (sslContext_) SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
}

void LoopbackHttpServer::stop() {
    // exchange lets only the first call proceed, so the destructor's call after an explicit stop()
    // returns here.
    if (stopping_.exchange(true)) return;
    // The accept thread is joined first, so connections_ and openFds_ cannot grow while they are
    // walked below.
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Shutting down every open socket wakes connection threads blocked in a read, so the joins
        // below can finish.
        for (intptr_t fd : openFds_) ::shutdown(static_cast<int>(fd), SHUT_RDWR);
    }
    changed_.notify_all();
    for (std::thread& thread : connections_) thread.join();
    ::close(static_cast<int>(listenFd_));
}

void LoopbackHttpServer::acceptLoop() {
    while (!stopping()) {
        pollfd p{static_cast<int>(listenFd_), POLLIN, 0};
        if (::poll(&p, 1, kAcceptPollMs) <= 0) continue;
        const int fd = ::accept4(static_cast<int>(listenFd_), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // TCP_NODELAY makes small handler writes go out at once.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::lock_guard<std::mutex> guard(mutex_);
        // The descriptor is recorded under the lock before its thread starts, so stop() can shut
        // it down.
        openFds_.push_back(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackHttpServer::serve(intptr_t fd) {
    SSL* ssl = nullptr;
    if (sslContext_) {
        ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
        SSL_set_fd(ssl, static_cast<int>(fd));
        // After a failed handshake no request is served, but the socket is still removed and
        // closed below.
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ssl = nullptr;
            ::shutdown(static_cast<int>(fd), SHUT_RDWR);
        }
    }
    ServerConnection connection(*this, fd, ssl);
    if (!sslContext_ || ssl) serveRequests(connection);
    if (ssl) {
        // After drop() no close notification is sent, so the client sees an abrupt end.
        if (!connection.dropped_) SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    {
        // Removal and close happen under the same lock, so stop() never shuts down a descriptor
        // already closed here.
        std::lock_guard<std::mutex> guard(mutex_);
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
        ::shutdown(static_cast<int>(fd), SHUT_RDWR);
        ::close(static_cast<int>(fd));
    }
}

uint16_t refusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool ignoreBrokenPipes() { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }

}  // namespace tavotest
