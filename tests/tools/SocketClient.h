// A minimal HTTP client for the service tests: sends raw bytes to a loopback
// address and reads the answer until the server closes the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tavotest {

struct RawAnswer {
    int status = 0;  // 0: no status line
    std::string head;
    std::string body;
    // Value of a header field, name compared without case; "" when absent.
    std::string field(const std::string& name) const;
};

RawAnswer exchange(const std::string& address, uint16_t port, const std::string& request);

// One connection a test holds open: it sends when told and collects what
// the server sends until the server closes.
class ClientConnection {
public:
    ClientConnection(const std::string& address, uint16_t port);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);
    // Reads until the server closes (true) or `timeout` passes (false); a
    // zero timeout only takes what has already arrived.
    bool awaitClose(std::chrono::milliseconds timeout);
    bool closed() const { return closed_; }
    RawAnswer answer() const;  // of what arrived so far

private:
    int fd_ = -1;
    bool closed_ = false;
    std::string received_;
};

}  // namespace tavotest
