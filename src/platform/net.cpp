// NetConn over the socket calls of this system, with TLS by OpenSSL. The socket is
// non-blocking: one thread may read while others write, since every call into the TLS state
// holds the connection's lock and waiting happens outside it.
#include "platform/net.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/net_socket.hpp"

namespace zelk::platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 50;  // how soon a close from another thread is noticed at worst

// Empties this thread's OpenSSL error queue and keeps the text of the last entry taken, the most
// recent one. An entry without a reason string falls back to the formatted code in buf.
std::string sslErrorText() {
    unsigned long e = ERR_get_error();
    std::string out;
    while (e != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        const char* reason = ERR_reason_error_string(e);
        out = reason ? reason : buf;
        e = ERR_get_error();
    }
    return out.empty() ? "unknown error" : out;
}

bool isIPLiteral(const std::string& host) {
    if (host.find(':') != std::string::npos) return true;
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.';
    });
}

}  // namespace

// Owns the socket and the TLS objects, which dialTCP fills in step by step; the destructor
// releases whatever was set, also when a dial throws halfway. closed is atomic because close()
// sets it without taking either lock.
struct NetConn::Impl {
    sock::Handle h = sock::Invalid;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    std::mutex sslMu;  // every call into the TLS state
    std::atomic<bool> closed{false};
    std::mutex deadlineMu;
    std::optional<Clock::time_point> deadline;

    ~Impl() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        if (h != sock::Invalid) sock::close(h);
    }

    // Waits for the socket within the deadline (and `until`, of one call); throws when closed
    // or past either.
    void waitFor(int events, std::stop_token stop = {}, std::optional<Clock::time_point> until = {}) {
        if (closed.load()) throw SentinelError(ErrNetClosed);
        if (stop.stop_requested()) throw CanceledError();
        // Each wait lasts at most one slice, cut to the nearer deadline: with 5000 ms left it is
        // 50, with 20 left it is 20. Less than a whole millisecond truncates to 0 and counts as
        // past.
        int ms = kSliceMs;
        {
            std::lock_guard lk(deadlineMu);
            for (const auto& d : {deadline, until}) {
                if (!d) continue;
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*d - Clock::now()).count();
                if (left <= 0) throw Error("i/o timeout");
                ms = static_cast<int>(std::min<int64_t>(left, ms));
            }
        }
        // Returning does not mean the socket is ready: the slice may just have run out, so callers
        // retry their operation and come back here.
        sock::wait(h, events, ms);
        if (closed.load()) throw SentinelError(ErrNetClosed);
    }

    // Runs one TLS call until it completes; returns its result or throws.
    template <class F>
    int tls(F&& call, const char* what, std::stop_token stop = {}, std::optional<Clock::time_point> until = {}) {
        while (true) {
            int r, err;
            {
                std::lock_guard lk(sslMu);
                // SSL_get_error also looks at this thread's error queue, so an entry left by
                // earlier work could make a plain want-read look like a failure.
                ERR_clear_error();
                r = call();
                err = r > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, r);
                if (err == SSL_ERROR_SSL || (err == SSL_ERROR_SYSCALL && ERR_peek_error() != 0)) {
                    if (closed.load()) throw SentinelError(ErrNetClosed);
                    std::string text = sslErrorText();
                    long v = SSL_get_verify_result(ssl);
                    if (v != X509_V_OK) text += ": " + std::string(X509_verify_cert_error_string(v));
                    throw Error(std::string(what) + ": " + text);
                }
            }
            // The lock is released by now, so a writer can get in while a reader waits. What to
            // wait for comes from err, not from the operation: a TLS read may need to write first,
            // and the reverse.
            switch (err) {
                case SSL_ERROR_NONE:
                    return r;
                case SSL_ERROR_WANT_READ:
                    waitFor(sock::Readable, stop, until);
                    break;
                case SSL_ERROR_WANT_WRITE:
                    waitFor(sock::Writable, stop, until);
                    break;
                case SSL_ERROR_ZERO_RETURN:
                    return 0;
                default:
                    if (closed.load()) throw SentinelError(ErrNetClosed);
                    return 0;  // the peer went away without a TLS close: the end of the stream
            }
        }
    }
};

NetConn::NetConn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NetConn::~NetConn() = default;

size_t NetConn::read(char* p, size_t n) {
    auto& m = *impl_;
    if (m.closed.load()) throw SentinelError(ErrNetClosed);
    if (m.ssl) {
        size_t got = 0;
        int r = m.tls([&] { return SSL_read_ex(m.ssl, p, n, &got); }, "read tls");
        if (r <= 0 && m.closed.load()) throw SentinelError(ErrNetClosed);
        return r > 0 ? got : 0;
    }
    while (true) {
        long r = sock::recv(m.h, p, n);
        // A negative result means nothing has arrived yet; 0 is the end of the stream, which a
        // local close() also produces, hence the second check of closed.
        if (r == 0 && m.closed.load()) throw SentinelError(ErrNetClosed);
        if (r >= 0) return static_cast<size_t>(r);
        m.waitFor(sock::Readable);
    }
}

void NetConn::writeAll(const char* p, size_t n, std::optional<std::chrono::steady_clock::time_point> until) {
    auto& m = *impl_;
    while (n > 0) {
        if (m.closed.load()) throw SentinelError(ErrNetClosed);
        size_t done = 0;
        if (m.ssl) {
            int r = m.tls([&] { return SSL_write_ex(m.ssl, p, n, &done); }, "write tls", {}, until);
            if (r <= 0) throw Error("write tls: connection closed");
        } else {
            long r = sock::send(m.h, p, n);
            if (r < 0) {
                m.waitFor(sock::Writable, {}, until);
                continue;
            }
            done = static_cast<size_t>(r);
        }
        // A send may take only part: of 1000 bytes with 600 taken, the next round offers the last
        // 400.
        p += done;
        n -= done;
    }
}

void NetConn::setDeadline(std::optional<std::chrono::steady_clock::time_point> d) {
    std::lock_guard lk(impl_->deadlineMu);
    impl_->deadline = d;
}

void NetConn::close() {
    // Only the first call gets past the exchange. The descriptor stays open until Impl is
    // destroyed, so its number can't be reused while another thread is still polling it.
    if (impl_->closed.exchange(true)) return;
    sock::shutdown(impl_->h);
}

std::unique_ptr<NetConn> dialTCP(std::stop_token ctx, const std::string& host, int port, const DialOptions& o) {
    auto m = std::make_unique<NetConn::Impl>();
    m->h = sock::connect(ctx, host, port, o.Deadline);
    if (!o.TLS) return std::make_unique<NetConn>(std::move(m));

    m->ctx = SSL_CTX_new(TLS_client_method());
    if (!m->ctx) throw Error("tls: " + sslErrorText());
    SSL_CTX_set_min_proto_version(m->ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(m->ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_options(m->ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(m->ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    X509_STORE* store = SSL_CTX_get_cert_store(m->ctx);
    if (o.TrustPEM.empty()) {
        sock::addSystemTrust(store);
    } else {
        BIO* bio = BIO_new_mem_buf(o.TrustPEM.data(), static_cast<int>(o.TrustPEM.size()));
        // Reads certificates until none is left; that last attempt leaves an error in the queue,
        // cleared below. The store holds its own reference, so x is freed here.
        while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            X509_STORE_add_cert(store, x);
            X509_free(x);
        }
        BIO_free(bio);
        ERR_clear_error();
    }
    m->ssl = SSL_new(m->ctx);
    if (!m->ssl) throw Error("tls: " + sslErrorText());
    // This attaches the descriptor without handing over ownership; ~Impl closes it after SSL_free.
    SSL_set_fd(m->ssl, static_cast<int>(m->h));
    // An address is matched against the certificate's IP entries and no server name is sent, as
    // that extension carries host names only.
    if (isIPLiteral(o.ServerName)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m->ssl), o.ServerName.c_str());
    } else {
        SSL_set_tlsext_host_name(m->ssl, o.ServerName.c_str());
        SSL_set1_host(m->ssl, o.ServerName.c_str());
    }
    {
        std::lock_guard lk(m->deadlineMu);
        m->deadline = o.Deadline;
    }
    try {
        if (m->tls([&] { return SSL_connect(m->ssl); }, "tls handshake", ctx) != 1)
            throw Error("tls handshake: the server closed the connection");
    } catch (const SentinelError&) {
        throw Error("tls handshake: connection closed");
    }
    {
        std::lock_guard lk(m->deadlineMu);
        // The dial's deadline was for the handshake; left in place it would make later reads and
        // writes time out.
        m->deadline.reset();
    }
    return std::make_unique<NetConn>(std::move(m));
}

}  // namespace zelk::platform
