// A TCP connection, plain or TLS, for the program's own WebSocket client: a dial bounded by a
// deadline and the command context, reads and writes that may run on different threads, and
// a close that wakes a read blocked on another thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/errors.hpp"

namespace zelk::platform {

// What a read or write reports on a connection this process has closed.
inline const Sentinel ErrNetClosed{"use of closed network connection"};

struct DialOptions {
    bool TLS = false;
    // The name the server's certificate must carry (a host name or an IP address literal); a
    // host name is also sent as the TLS server name.
    std::string ServerName{};
    // Certificates in PEM to trust instead of the system's store. Verification always runs;
    // tests hand in the certificate of their own authority here.
    std::string TrustPEM{};
    // The connection and the TLS handshake together end by then.
    std::chrono::steady_clock::time_point Deadline{};
};

class NetConn {
public:
    struct Impl;
    explicit NetConn(std::unique_ptr<Impl> impl);
    ~NetConn();
    NetConn(const NetConn&) = delete;
    NetConn& operator=(const NetConn&) = delete;

    // Reads what is there, up to n bytes (waiting for at least one); 0 at the end of the
    // stream. Throws SentinelError(ErrNetClosed) once close() ran, "i/o timeout" past the
    // deadline, and Error for any other failure.
    size_t read(char* p, size_t n);
    // Writes all n bytes; the same errors. One writer at a time (the caller locks). `until`
    // bounds this write alone ("i/o timeout" past it), apart from the connection's deadline.
    void writeAll(const char* p, size_t n,
                  std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);
    // A deadline for reads and writes; none: wait as long as it takes.
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> d);
    // Shuts the connection down: a read waiting on another thread ends with ErrNetClosed.
    // Safe from any thread, any number of times.
    void close();

private:
    std::unique_ptr<Impl> impl_;
};

// Connects to host:port (every address of the name in turn) with TCP_NODELAY and keep-alive
// every 30 seconds, then runs the TLS handshake when asked (TLS 1.2 or later, the system's
// trust store or o.TrustPEM, the certificate checked for o.ServerName). No proxy is used.
// Throws Error with the cause; CanceledError when ctx stops first.
std::unique_ptr<NetConn> dialTCP(std::stop_token ctx, const std::string& host, int port, const DialOptions& o);

}  // namespace zelk::platform
