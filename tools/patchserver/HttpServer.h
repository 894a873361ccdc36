// The patch service's HTTP/1.1 listener: one accepting thread and one thread
// per connection (bounded), one request per connection, one log line per
// request. A connection has a deadline for its request head and, from then
// on, as long again for its body. When every place is taken, the oldest
// connection still sending its request gives way (408) to the newcomer, so
// idle or slow clients cannot lock out the quick ones. stop() ends the
// accepting thread, wakes every connection and waits for all of them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "FileDescriptor.h"
#include "PatchService.h"
#include "codes/Codes.h"

namespace zanth::tools {

constexpr std::size_t kDefaultMaxConnections = 1024;
constexpr std::chrono::seconds kDefaultHeadTimeout{5};
constexpr int kDefaultPort = 80;

struct ServerLimits {
    std::size_t maxConnections = kDefaultMaxConnections;
    // For the request head, counted from the accept; again for the body.
    std::chrono::milliseconds headTimeout = kDefaultHeadTimeout;
};

using LogSink = std::function<void(const std::string& line)>;

// "ADDR:PORT" (IPv4 dotted quad, decimal port) or "ADDR" alone (port 80).
bool parseListenAddress(const std::string& text, std::string& address, uint16_t& port);

class HttpServer {
public:
    HttpServer(const PatchService& service, LogSink log, ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Port 0 picks a free port; port() tells which.
    bool start(const std::string& address, uint16_t port, std::string& error);
    uint16_t port() const { return port_; }
    void stop();

private:
    using Clock = std::chrono::steady_clock;

    struct Connection {
        FileDescriptor socket;  // reset by its own thread under mutex_
        std::string peer;
        Clock::time_point accepted;
        bool reading = true;                   // guarded by mutex_: its request has not been taken yet
        std::atomic<bool> interrupted{false};  // it gave way, or the server stops
        std::atomic<bool> done{false};
        std::thread thread;
    };

    void acceptLoop();
    void admit(FileDescriptor client, const std::string& peer);
    bool makeRoom();
    void reapFinished();
    void refuseBusy(int fd, const std::string& peer);
    void serve(Connection& connection);
    bool readRequest(Connection& connection, RequestHead& head, std::string& body, Response& refusal);
    bool takeRequest(Connection& connection);
    void closeGently(Connection& connection);
    void log(const std::string& peer, const RequestHead& head, const Response& response, bool sent);

    const PatchService& service_;
    LogSink log_;
    const ServerLimits limits_;
    FileDescriptor listener_;
    FileDescriptor wakeRead_, wakeWrite_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;  // guards connections_ and each connection's socket and `reading`
    std::list<std::unique_ptr<Connection>> connections_;  // oldest first
};

}  // namespace zanth::tools
