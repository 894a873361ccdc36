// The loopback server's platform-independent part: requests as recorded and
// the answers it composes.
#include <algorithm>
#include <cctype>
#include <chrono>

#include "LoopbackHttpServer.h"

namespace tavotest {

namespace {

// Header names compare without regard to case. Each char is converted to unsigned char first,
// because tolower on a negative value is undefined.
bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

}  // namespace

// Returns the first matching header's value, or an empty string when none matches, which looks the
// same as an empty value; hasHeader tells the two apart.
std::string ReceivedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (equalNoCase(key, name)) return value;
    return "";
}

bool ReceivedRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& field) { return equalNoCase(field.first, name); });
}

// Content-Length is always added from the body's size, after the caller's headers and before the
// blank line that ends the head.
void ServerConnection::respond(int status, const std::string& reason, const HeaderList& headers,
                               const std::string& body) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    text += body;
    send(text);
}

void ServerConnection::serveFile(const ReceivedRequest& request, const std::string& content) {
    const std::string range = request.header("Range");
    const std::string prefix = "bytes=";
    if (range.compare(0, prefix.size(), prefix) != 0) {
        respond(200, "OK", {{"Accept-Ranges", "bytes"}}, content);
        return;
    }
    // With no dash, find returns npos and the substr takes everything after bytes=.
    std::size_t dash = range.find('-', prefix.size());
    uint64_t first = std::stoull(range.substr(prefix.size(), dash - prefix.size()));
    // Empty content leaves last at 0, but every first is then at or past the size, so the answer
    // is always 416.
    uint64_t last = content.empty() ? 0 : content.size() - 1;
    if (dash != std::string::npos && dash + 1 < range.size())
        last = std::min<uint64_t>(last, std::stoull(range.substr(dash + 1)));
    if (first >= content.size()) {
        respond(416, "Range Not Satisfiable",
                {{"Content-Range", "bytes */" + std::to_string(content.size())}}, "");
        return;
    }
    respond(206, "Partial Content",
            {{"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                   std::to_string(content.size())}},
            content.substr(first, last - first + 1));
}

// Keeps a connection open without answering until the server stops, by blocking in waitStopped.
void ServerConnection::hold() { server_.waitStopped(); }

std::string LoopbackHttpServer::url(const std::string& path) const {
    return std::string(tls_ == Tls::Off ? "http" : "https") + "://" + address_ + ":" + std::to_string(port_) +
           path;
}

// Returns a copy taken under the lock, so callers can read it while connection threads keep
// appending.
std::vector<ReceivedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

// Returns true at once if count requests are already recorded. Otherwise it rechecks on each
// notification of changed_ and returns false if the timeout passes first.
bool LoopbackHttpServer::waitForRequests(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= count; });
}

// Rechecks stopping() each time changed_ is notified, so it returns only once the server is
// stopping.
void LoopbackHttpServer::waitStopped() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopping(); });
}

// Takes the head without its blank line. From GET /f HTTP/1.1 it sets method GET, target /f and
// version HTTP/1.1, and a first line with fewer than two spaces fails. Each later line is split at
// its first colon, with leading spaces and tabs of the value dropped; lines without a colon are
// skipped.
bool parseRequestHead(const std::string& head, ReceivedRequest& out) {
    std::size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    std::size_t a = line.find(' ');
    std::size_t b = line.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) return false;
    out.method = line.substr(0, a);
    out.target = line.substr(a + 1, b - a - 1);
    out.version = line.substr(b + 1);
    std::size_t pos = lineEnd + 2;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string field = head.substr(pos, end - pos);
        std::size_t colon = field.find(':');
        if (colon != std::string::npos) {
            std::size_t value = field.find_first_not_of(" \t", colon + 1);
            out.headers.emplace_back(field.substr(0, colon),
                                     value == std::string::npos ? "" : field.substr(value));
        }
        // Skips the CRLF; after the last line, end is the head's size, so pos passes it and the
        // loop ends.
        pos = end + 2;
    }
    return true;
}

// Serves one connection's requests in turn. Before each request it checks whether the server is
// stopping or the connection was dropped or marked to close. A failed receive or an unparsable
// head ends serving.
void LoopbackHttpServer::serveRequests(ServerConnection& connection) {
    std::string buffer;
    while (!stopping() && !connection.dropped_ && !connection.closeAfter_) {
        std::size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!connection.receive(buffer)) return;
        ReceivedRequest request;
        if (!parseRequestHead(buffer.substr(0, headEnd), request)) return;
        // Drops the head and its four-byte blank line; any bytes past this request's body stay in
        // buffer for the next request.
        buffer.erase(0, headEnd + 4);
        std::size_t bodyLength = 0;
        // Without Content-Length the body is taken as empty.
        if (request.hasHeader("Content-Length")) bodyLength = std::stoul(request.header("Content-Length"));
        while (buffer.size() < bodyLength)
            if (!connection.receive(buffer)) return;
        request.body = buffer.substr(0, bodyLength);
        buffer.erase(0, bodyLength);
        {
            // The request is recorded and waiters are notified before the handler runs, so
            // waitForRequests sees it even if the handler blocks, as hold does.
            std::lock_guard<std::mutex> guard(mutex_);
            requests_.push_back(request);
        }
        changed_.notify_all();
        handler_(request, connection);
    }
}

}  // namespace tavotest
