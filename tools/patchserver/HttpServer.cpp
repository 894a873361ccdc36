/*
 * Carries one request per connection from accept to answer. acceptLoop waits on the listener and
 * on the wake pipe. admit makes room and starts a thread running serve, and connections_ holds
 * each Connection oldest first. serve reads the request with readRequest, asks service_.handle for
 * the answer, and writes the head followed by the body or a file range. It then logs, lingers in
 * closeGently, resets the socket under mutex_ and raises `done`. reapFinished joins the finished
 * threads before each new connection is admitted. stop and makeRoom reach other threads only
 * through `interrupted`, a socket shutdown and mutex_.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <system_error>

#include "RequestHead.h"

namespace zanth::tools {

namespace {

// Applied by setSendTimeout, so a client that stops reading makes a send fail after 30 s instead
// of holding its thread.
constexpr int kSendTimeoutSeconds = 30;
constexpr std::size_t kReadPiece = 8192;
constexpr std::size_t kFilePiece = 64 * 1024;
// After an answer, the client's last bytes are read for this long before the
// close, so that a close with unread input does not reset the answer away.
constexpr auto kLinger = std::chrono::milliseconds(500);

using Clock = std::chrono::steady_clock;

// MSG_NOSIGNAL turns a vanished peer into a failed send rather than SIGPIPE. Partial sends are
// resumed, and a timeout or a 0 return counts as failure.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// pread reads at an explicit offset, so no shared file position moves. Example: 100000 bytes go as
// 65536 and then 34464. A file that ends before `length` is read returns 0 and fails.
bool sendFile(int socket, int file, uint64_t offset, uint64_t length) {
    std::string buffer(kFilePiece, '\0');
    while (length > 0) {
        const std::size_t want = length < kFilePiece ? static_cast<std::size_t>(length) : kFilePiece;
        const ssize_t got = ::pread(file, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || !sendAll(socket, buffer.data(), static_cast<std::size_t>(got))) return false;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    return true;
}

// more: something was appended; closed: the peer ended or poll failed; late: the deadline passed
// or the connection was interrupted.
enum class Received { more, closed, late };

// Appends what arrives to `data`. Late once `deadline` passes or when
// `interrupted` is raised (the shutdown that comes with it wakes the poll).
Received receiveMore(int fd, std::string& data, Clock::time_point deadline,
                     const std::atomic<bool>& interrupted) {
    char piece[kReadPiece];
    while (!interrupted) {
        // Rounded up, so a deadline 0.4 ms away still waits 1 ms instead of polling with 0 in a
        // busy loop.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Received::late;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return Received::closed;
        // A poll timeout loops back to the deadline check, which then answers late.
        if (ready <= 0) continue;
        const ssize_t got = ::recv(fd, piece, sizeof piece, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // 0 means the peer closed; any other error is treated the same way.
        if (got <= 0) break;
        data.append(piece, static_cast<std::size_t>(got));
        return Received::more;
    }
    return interrupted ? Received::late : Received::closed;
}

void setSendTimeout(int fd) {
    const timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Status 0 tells serve to send nothing and write no log line.
Response noAnswer() {
    Response r;
    r.status = 0;
    return r;
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Keeps at most 200 characters and turns control, non-ASCII and quote characters into '?', so the
// quoted field of a log line stays on one line.
std::string printable(const std::string& text) {
    std::string out = text.substr(0, 200);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == '"')
            c = '?';
    return out;
}

}  // namespace

bool parseListenAddress(const std::string& text, std::string& address, uint16_t& port) {
    const std::size_t colon = text.rfind(':');
    address = text.substr(0, colon);
    port = kDefaultPort;
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    if (colon == std::string::npos) return true;
    const std::string digits = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

HttpServer::HttpServer(const PatchService& service, LogSink log, ServerLimits limits)
    : service_(service), log_(std::move(log)), limits_(limits) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::start(const std::string& address, uint16_t port, std::string& error) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        error = address + ": not an IPv4 address";
        return false;
    }
    int pipeEnds[2];
    // The pipe only wakes acceptLoop's poll when stop is called.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    wakeRead_ = FileDescriptor(pipeEnds[0]);
    wakeWrite_ = FileDescriptor(pipeEnds[1]);
    listener_ = FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int yes = 1;
    socklen_t length = sizeof where;
    // The error text uses errno from whichever call failed first; getsockname reads back the bound
    // port.
    if (!listener_.valid() ||
        ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(listener_.get(), SOMAXCONN) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&where), &length) != 0) {
        error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        listener_.reset();
        return false;
    }
    // The real port, which differs from `port` when 0 asked for any free one.
    port_ = ntohs(where.sin_port);
    // Cleared before the thread starts, so acceptLoop does not see a previous stop.
    stopping_ = false;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void HttpServer::stop() {
    // A server never started, or already stopped, has no acceptor thread, so both the destructor
    // and a second stop return here.
    if (!acceptor_.joinable()) return;
    stopping_ = true;
    const char wake = 1;
    // One byte makes the wake end readable; a write cut short by a signal is repeated.
    while (::write(wakeWrite_.get(), &wake, 1) < 0 && errno == EINTR) {
    }
    // The acceptor is joined first, so no connection is admitted while the list is taken over
    // below.
    acceptor_.join();
    std::list<std::unique_ptr<Connection>> remaining;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& c : connections_) {
            c->interrupted = true;
            // Sockets are shut down only under mutex_, because serve resets them under the same
            // lock; a closed descriptor number is therefore never touched.
            if (c->socket.valid()) ::shutdown(c->socket.get(), SHUT_RDWR);
        }
        remaining.swap(connections_);
    }
    // Joined outside the lock, since each serve takes mutex_ before it can finish.
    for (auto& c : remaining) c->thread.join();
    listener_.reset();
}

void HttpServer::acceptLoop() {
    while (!stopping_) {
        pollfd waits[2] = {{listener_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
        // Poll waits without a timeout. A readable wake pipe, or a poll error such as EINTR, sends
        // control back to the stopping_ check.
        if (::poll(waits, 2, -1) < 0 || waits[1].revents != 0) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        FileDescriptor client(
            ::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
        if (!client.valid()) continue;
        char address[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        // Finished connections leave the list first, so they do not count against the limit.
        reapFinished();
        admit(std::move(client), std::string(address) + ":" + std::to_string(ntohs(peer.sin_port)));
    }
}

void HttpServer::admit(FileDescriptor client, const std::string& peer) {
    if (!makeRoom()) {
        refuseBusy(client.get(), peer);
        return;
    }
    auto connection = std::make_unique<Connection>();
    Connection& c = *connection;
    c.socket = std::move(client);
    c.peer = peer;
    c.accepted = Clock::now();
    try {
        // The Connection sits behind a unique_ptr, so the reference the thread holds stays valid
        // after the pointer moves into the list.
        c.thread = std::thread([this, &c] { serve(c); });
    } catch (const std::system_error&) {
        // If the thread cannot be created, the client is refused, and its socket closes when
        // `connection` is destroyed on return.
        refuseBusy(c.socket.get(), peer);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(std::move(connection));
}

// True when a place is free, if need be after the oldest connection still
// sending its request has given way. Its thread is waited for, so the count
// of connections never passes the limit.
bool HttpServer::makeRoom() {
    std::unique_ptr<Connection> oldest;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The oldest entry whose request is still being read is chosen; connections already
        // answering are never interrupted.
        if (connections_.size() < limits_.maxConnections) return true;
        const auto it = std::find_if(connections_.begin(), connections_.end(),
                                     [](const std::unique_ptr<Connection>& c) { return c->reading; });
        if (it == connections_.end()) return false;
        oldest = std::move(*it);
        connections_.erase(it);
        oldest->interrupted = true;
        // Shutting down only reading wakes its receiveMore, while the connection can still write
        // its 408.
        if (oldest->socket.valid()) ::shutdown(oldest->socket.get(), SHUT_RD);
    }
    // Joined outside the lock, because the interrupted thread needs mutex_ to finish.
    oldest->thread.join();
    return true;
}

void HttpServer::reapFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            // splice moves the node without copying; `next` was taken first because `it` now
            // belongs to `finished`.
            if ((*it)->done) finished.splice(finished.end(), connections_, it);
            it = next;
        }
    }
    for (auto& c : finished) c->thread.join();
}

void HttpServer::refuseBusy(int fd, const std::string& peer) {
    const Response busy = serverError(tavo::kErrorServerBusy, "too many connections");
    const std::string text = responseHead(busy) + busy.body;
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (log_) log_(utcNow() + " " + peer + " \"-\" 500 0");
}

// False with the answer to give (status 0: none) when the request did not
// arrive whole and in time, or was refused.
bool HttpServer::readRequest(Connection& c, RequestHead& head, std::string& body, Response& refusal) {
    const int fd = c.socket.get();
    std::string data;
    HeadResult result;
    Received received = Received::more;
    // Counted from the accept, not from the first byte, so a silent client uses up the same time.
    const Clock::time_point headDeadline = c.accepted + limits_.headTimeout;
    while ((result = parseRequestHead(data, head)).status == HeadStatus::incomplete &&
           received == Received::more)
        received = receiveMore(fd, data, headDeadline, c.interrupted);
    if (result.status == HeadStatus::refused) {
        refusal = textResponse(result.refusal, "request not understood");
        return false;
    }
    if (result.status == HeadStatus::incomplete) {
        // Out of time gives 408, a connection that sent nothing gets no answer at all, and a
        // partial head gives 400.
        refusal = received == Received::late ? textResponse(408, "request head too slow")
                  : data.empty()             ? noAnswer()
                                             : textResponse(400, "incomplete request");
        return false;
    }
    body = data.substr(result.length);
    // "100 Continue" is sent only when the body has not already arrived with the head.
    if (head.field("Expect") && body.size() < head.contentLength) {
        static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        sendAll(fd, kContinue, sizeof kContinue - 1);
    }
    // The body deadline starts fresh from now and is as long as the head's.
    const Clock::time_point bodyDeadline = Clock::now() + limits_.headTimeout;
    received = Received::more;
    while (body.size() < head.contentLength && received == Received::more)
        received = receiveMore(fd, body, bodyDeadline, c.interrupted);
    // takeRequest runs only once the body is whole; an eviction that wins the race also ends in
    // 408.
    if (body.size() < head.contentLength || !takeRequest(c)) {
        refusal = textResponse(408, "request body incomplete");
        return false;
    }
    // Bytes beyond Content-Length are dropped, since only one request is served.
    body.resize(head.contentLength);
    return true;
}

// From here on the connection is busy with its answer and no longer gives way.
bool HttpServer::takeRequest(Connection& c) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Under mutex_, either makeRoom evicts the connection first, or `reading` turns false first
    // and makeRoom passes it over.
    if (c.interrupted) return false;
    c.reading = false;
    return true;
}

void HttpServer::closeGently(Connection& c) {
    const int fd = c.socket.get();
    ::shutdown(fd, SHUT_WR);
    std::string rest;
    const Clock::time_point until = Clock::now() + kLinger;
    while (receiveMore(fd, rest, until, c.interrupted) == Received::more) rest.clear();
}

void HttpServer::log(const std::string& peer, const RequestHead& head, const Response& response, bool sent) {
    // Line format: time, peer, quoted "METHOD target" (or "-"), status and content length, plus
    // "(cut off)" when sending failed.
    const std::string request = head.method.empty() ? "-" : printable(head.method + " " + head.target);
    if (log_)
        log_(utcNow() + " " + peer + " \"" + request + "\" " + std::to_string(response.status) + " " +
             std::to_string(response.contentLength()) + (sent ? "" : " (cut off)"));
}

void HttpServer::serve(Connection& c) {
    const int fd = c.socket.get();
    setSendTimeout(fd);
    RequestHead head;
    std::string body;
    Response response;
    // On failure `response` already holds the refusal from readRequest.
    if (readRequest(c, head, body, response)) response = service_.handle(head, body);
    if (response.status != 0) {
        const std::string text = responseHead(response);
        const bool sent = sendAll(fd, text.data(), text.size()) &&
                          (response.file.valid()
                               ? sendFile(fd, response.file.get(), response.fileOffset, response.fileLength)
                               : sendAll(fd, response.body.data(), response.body.size()));
        log(c.peer, head, response, sent);
        closeGently(c);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reset under the lock, so stop and makeRoom never shut down a descriptor this thread has
        // closed.
        c.socket.reset();
    }
    // Set last; after this reapFinished can join the thread without waiting.
    c.done = true;
}

}  // namespace zanth::tools
