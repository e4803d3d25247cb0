// The socket calls under NetConn, one set per system (net_posix.cpp, net_windows.cpp). Sockets
// are non-blocking; waits go through wait() in short slices so a close or a stop is seen soon.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

namespace zelk::platform::sock {

using Handle = intptr_t;
inline constexpr Handle Invalid = -1;

// Resolves host and connects to the first address that answers before the deadline; the
// socket is non-blocking with TCP_NODELAY and keep-alive every 30 seconds. Throws Error
// ("dial tcp HOST:PORT: cause") or CanceledError.
Handle connect(std::stop_token ctx, const std::string& host, int port,
               std::chrono::steady_clock::time_point deadline);

// Bytes moved (> 0), 0 at the end of the stream (recv only), or -1 when the call would block.
// Throws Error on a failure.
long recv(Handle h, char* p, size_t n);
long send(Handle h, const char* p, size_t n);

enum Events { Readable = 1, Writable = 2 };
// Waits up to ms milliseconds for the events (or a failure or hang-up, which the next call
// then reports).
void wait(Handle h, int events, int ms);

void shutdown(Handle h);
void close(Handle h);

// Adds the system's trusted root certificates to an OpenSSL X509_STORE.
void addSystemTrust(void* x509Store);

}  // namespace zelk::platform::sock
