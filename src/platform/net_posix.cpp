/*
 * Implements the socket calls under NetConn with POSIX functions. connect hands back a descriptor
 * that is already non-blocking, so recv and send return -1 instead of waiting, and the caller then
 * goes to wait and tries again. Other recv and send failures are thrown with the system's text,
 * while interrupted calls are simply repeated.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net_socket.hpp"
#include "platform/errors.hpp"

namespace zelk::platform::sock {

namespace {

std::string errnoText(int e) { return std::strerror(e); }

void setOptions(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    int secs = 30;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
}

// How long one poll may last: the time left, held between 0 and 20 ms, so that a stop request is
// noticed soon. With 500 ms left it gives 20, with 7 it gives 7.
int msUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 20));
}

}  // namespace

Handle connect(std::stop_token ctx, const std::string& host, int port,
               std::chrono::steady_clock::time_point deadline) {
    // An IPv6 address gets brackets in messages so its colons stay apart from the port: "::1" and
    // 443 give "[::1]:443".
    std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (rc != 0) throw Error("dial tcp: lookup " + host + ": " + ::gai_strerror(rc));
    std::string last = "no address";
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) {
            last = errnoText(errno);
            continue;
        }
        setOptions(fd);
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        int err = r == 0 ? 0 : errno;
        if (err == EINPROGRESS) {
            while (true) {
                if (ctx.stop_requested()) {
                    ::close(fd);
                    ::freeaddrinfo(res);
                    throw CanceledError();
                }
                if (std::chrono::steady_clock::now() >= deadline) {
                    err = ETIMEDOUT;
                    break;
                }
                pollfd p{fd, POLLOUT, 0};
                int n = ::poll(&p, 1, msUntil(deadline));
                if (n > 0) {
                    // Writable only means the attempt has ended; SO_ERROR tells whether it
                    // succeeded (0) or why it failed.
                    socklen_t len = sizeof err;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    break;
                }
            }
        }
        if (err == 0) {
            ::freeaddrinfo(res);
            return fd;
        }
        last = errnoText(err);
        ::close(fd);
        // The deadline is shared by all addresses, so once it has passed the next one would have
        // no time either.
        if (err == ETIMEDOUT) break;
    }
    ::freeaddrinfo(res);
    throw Error("dial tcp " + where + ": " + last);
}

long recv(Handle h, char* p, size_t n) {
    while (true) {
        ssize_t r = ::recv(static_cast<int>(h), p, n, 0);
        if (r >= 0) return static_cast<long>(r);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        throw Error("read tcp: " + errnoText(errno));
    }
}

long send(Handle h, const char* p, size_t n) {
    while (true) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE would end the process by default.
        ssize_t r = ::send(static_cast<int>(h), p, n, MSG_NOSIGNAL);
        if (r >= 0) return static_cast<long>(r);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        throw Error("write tcp: " + errnoText(errno));
    }
}

// Readiness, timeout and a signal all return alike, with no result to tell them apart.
void wait(Handle h, int events, int ms) {
    pollfd p{static_cast<int>(h), 0, 0};
    if (events & Readable) p.events |= POLLIN;
    if (events & Writable) p.events |= POLLOUT;
    ::poll(&p, 1, ms);
}

// Wakes threads polling this socket, while the descriptor itself stays valid until close.
void shutdown(Handle h) { ::shutdown(static_cast<int>(h), SHUT_RDWR); }
void close(Handle h) { ::close(static_cast<int>(h)); }

void addSystemTrust(void* x509Store) { X509_STORE_set_default_paths(static_cast<X509_STORE*>(x509Store)); }

}  // namespace zelk::platform::sock
#endif
