/*
 * Windows socket layer over Winsock, plus the import of the system's root certificates into
 * OpenSSL. connect resolves the host, tries its addresses in turn and hands back a non-blocking
 * socket as a plain Handle, which recv, send, wait, shutdown and close cast back to SOCKET. A
 * caller that gets -1 from recv or send is expected to go through wait and try again. Winsock is
 * started inside connect, so the other socket calls rely on a handle that came from it.
 */
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>
#include <wincrypt.h>

#include <openssl/x509.h>

#include <algorithm>
#include <mutex>

#include "platform/net_socket.hpp"
#include "platform/errors.hpp"

namespace zelk::platform::sock {

namespace {

void startup() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA d;
        ::WSAStartup(MAKEWORD(2, 2), &d);
    });
}

std::string wsaText(int e) {
    char buf[256] = {0};
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               static_cast<DWORD>(e), 0, buf, sizeof buf, nullptr);
    std::string s(buf, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s.empty() ? "error " + std::to_string(e) : s;
}

void setOptions(SOCKET s) {
    BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    // The fields are on/off, idle time and probe interval, the times in milliseconds: 30000 is 30
    // seconds.
    tcp_keepalive ka{1, 30000, 30000};
    DWORD ret = 0;
    ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &ret, nullptr, nullptr);
    u_long nb = 1;
    ::ioctlsocket(s, FIONBIO, &nb);
}

int msUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Caps one poll at 20 ms so that connect sees a stop request soon: 500 ms left gives 20, 7
    // gives 7, and a deadline already past gives 0, not a negative timeout, which WSAPoll would
    // take as waiting forever.
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 20));
}

}  // namespace

Handle connect(std::stop_token ctx, const std::string& host, int port,
               std::chrono::steady_clock::time_point deadline) {
    startup();
    // An IPv6 address is bracketed to keep its colons apart from the port's: "::1" and 443 give
    // "[::1]:443".
    std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (rc != 0) throw Error("dial tcp: lookup " + host + ": " + wsaText(rc));
    std::string last = "no address";
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        SOCKET s = ::WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            last = wsaText(::WSAGetLastError());
            continue;
        }
        setOptions(s);
        int err = 0;
        if (::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) err = ::WSAGetLastError();
        // A non-blocking connect normally reports this while the handshake goes on, so it is no
        // failure yet; the loop below finds the outcome.
        if (err == WSAEWOULDBLOCK) {
            err = 0;
            while (true) {
                if (ctx.stop_requested()) {
                    ::closesocket(s);
                    ::freeaddrinfo(res);
                    throw CanceledError();
                }
                if (std::chrono::steady_clock::now() >= deadline) {
                    err = WSAETIMEDOUT;
                    break;
                }
                WSAPOLLFD p{s, POLLWRNORM, 0};
                if (::WSAPoll(&p, 1, msUntil(deadline)) > 0) {
                    // Poll wakes for success and failure alike; SO_ERROR tells which, leaving err
                    // at 0 when connected.
                    int len = sizeof err;
                    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
                    break;
                }
            }
        }
        if (err == 0) {
            ::freeaddrinfo(res);
            return static_cast<Handle>(s);
        }
        last = wsaText(err);
        ::closesocket(s);
        // All addresses share one deadline, so there is no time left for the next one.
        if (err == WSAETIMEDOUT) break;
    }
    ::freeaddrinfo(res);
    throw Error("dial tcp " + where + ": " + last);
}

long recv(Handle h, char* p, size_t n) {
    // Winsock takes an int length, so a request is cut to 2^30 bytes before the cast; the caller
    // must go by the returned count.
    int r = ::recv(static_cast<SOCKET>(h), p, static_cast<int>(std::min<size_t>(n, 1 << 30)), 0);
    if (r >= 0) return r;
    int e = ::WSAGetLastError();
    if (e == WSAEWOULDBLOCK) return -1;
    throw Error("read tcp: " + wsaText(e));
}

long send(Handle h, const char* p, size_t n) {
    int r = ::send(static_cast<SOCKET>(h), p, static_cast<int>(std::min<size_t>(n, 1 << 30)), 0);
    if (r >= 0) return r;
    int e = ::WSAGetLastError();
    if (e == WSAEWOULDBLOCK) return -1;
    throw Error("write tcp: " + wsaText(e));
}

void wait(Handle h, int events, int ms) {
    WSAPOLLFD p{static_cast<SOCKET>(h), 0, 0};
    if (events & Readable) p.events |= POLLRDNORM;
    if (events & Writable) p.events |= POLLWRNORM;
    ::WSAPoll(&p, 1, ms);
}

void shutdown(Handle h) { ::shutdown(static_cast<SOCKET>(h), SD_BOTH); }
void close(Handle h) { ::closesocket(static_cast<SOCKET>(h)); }

void addSystemTrust(void* x509Store) {
    auto* store = static_cast<X509_STORE*>(x509Store);
    HCERTSTORE sys = ::CertOpenSystemStoreW(0, L"ROOT");
    if (!sys) return;
    PCCERT_CONTEXT c = nullptr;
    // Each call frees the context passed in, so the loop frees none itself, even when it skips a
    // certificate that OpenSSL cannot parse.
    while ((c = ::CertEnumCertificatesInStore(sys, c)) != nullptr) {
        const unsigned char* p = c->pbCertEncoded;
        X509* x = d2i_X509(nullptr, &p, static_cast<long>(c->cbCertEncoded));
        if (!x) continue;
        // The store takes its own reference, so ours is released right after.
        X509_STORE_add_cert(store, x);
        X509_free(x);
    }
    ::CertCloseStore(sys, 0);
}

}  // namespace zelk::platform::sock
#endif
