/*
 * Implements a blocking IPv4 TCP test client. A ClientConnection connects when it is constructed
 * and sends raw bytes. awaitClose then gathers everything the server sends until the peer closes
 * or a deadline passes. answer() splits the gathered bytes into status, head and body, and
 * exchange chains these steps for a one-shot request. answer() only reads the buffer that
 * awaitClose fills, so it sees nothing until awaitClose has run.
 */
#include "SocketClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tavotest {

namespace {

using Clock = std::chrono::steady_clock;

// exchange waits at most this long, in total, for the server to close.
constexpr auto kExchangeTimeout = std::chrono::seconds(10);

}  // namespace

// Starts at the CRLF that ends the status line, then reads one header line at a time. A line
// matches only when its colon sits exactly at name.size(). For example, "content-length" (14
// characters) matches "Content-Length: 4" and yields "4", because leading spaces after the colon
// are dropped.
std::string RawAnswer::field(const std::string& name) const {
    std::size_t at = head.find("\r\n");
    // answer() keeps the last header line's CRLF in head, so the loop ends once `at` reaches that
    // final terminator.
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t end = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, end - at - 2);
        const std::size_t colon = line.find(':');
        if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0)
            return line.substr(line.find_first_not_of(' ', colon + 1));
        at = end;
    }
    return {};
}

// If socket() or connect() fails, fd_ is left at -1, and connected(), send() and awaitClose() all
// treat that as "no connection".
ClientConnection::ClientConnection(const std::string& address, uint16_t port)
    : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

ClientConnection::~ClientConnection() {
    if (fd_ >= 0) ::close(fd_);
}

// MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE. A
// partial write also counts as failure.
bool ClientConnection::send(const std::string& bytes) {
    return fd_ >= 0 &&
           ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Each poll waits only for the time left until the deadline, so `timeout` bounds the whole call.
// When no time is left, poll(0) takes only what is already readable. On a poll time-out or error,
// false is returned and the bytes read so far are kept.
bool ClientConnection::awaitClose(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    char piece[8192];
    while (fd_ >= 0 && !closed_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait{fd_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t got = ::recv(fd_, piece, sizeof piece, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            closed_ = true;  // a reset counts as closed too
        else
            received_.append(piece, static_cast<std::size_t>(got));
    }
    return closed_;
}

// Works on a copy of received_, so it can be called again as more data arrives. Without a full
// head, status stays 0. For "HTTP/1.1 200 OK\r\n...", the text at offset 9 is "200". head keeps
// the last header line's CRLF but not the blank line.
RawAnswer ClientConnection::answer() const {
    RawAnswer answer;
    std::string data = received_;
    // A "100 Continue" interim answer may come first.
    while (data.starts_with("HTTP/1.1 100")) {
        const std::size_t end = data.find("\r\n\r\n");
        data = end == std::string::npos ? std::string() : data.substr(end + 4);
    }
    const std::size_t end = data.find("\r\n\r\n");
    if (!data.starts_with("HTTP/1.1 ") || end == std::string::npos) return answer;
    answer.status = std::stoi(data.substr(9, 3));
    answer.head = data.substr(0, end + 2);
    answer.body = data.substr(end + 4);
    return answer;
}

// Returns a status-0 answer when the connect fails. The results of send and awaitClose are not
// checked, so a timed-out read still yields whatever arrived.
RawAnswer exchange(const std::string& address, uint16_t port, const std::string& request) {
    ClientConnection connection(address, port);
    if (!connection.connected()) return {};
    connection.send(request);
    connection.awaitClose(kExchangeTimeout);
    return connection.answer();
}

}  // namespace tavotest
