#include "support/ws_server.hpp"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "api/sandbox/websocket.hpp"
#include "util/text.hpp"

namespace zelk::test {

namespace {

EVP_PKEY* newKey() { return EVP_EC_gen("P-256"); }

// `issuer` is the certificate itself when it is self-signed. X509_add_ext stores a copy, so the
// extension made here is freed.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Without an issuer the certificate names itself as issuer, and `signer` must then be its own key.
// The caller frees the result.
X509* newCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* signer, bool ca) {
    static std::atomic<long> serial{1};
    X509* x = X509_new();
    // Versions count from zero: 2 means X.509 v3, the version that has extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // Valid from an hour ago until a day from now, in seconds.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509* iss = issuer ? issuer : x;
    if (ca) {
        addExt(x, iss, NID_basic_constraints, "critical,CA:TRUE");
        addExt(x, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(x, iss, NID_basic_constraints, "CA:FALSE");
        // Clients compare the host name they connect to with this entry, which is why URL() says
        // localhost for TLS.
        addExt(x, iss, NID_subject_alt_name, "DNS:localhost");
        addExt(x, iss, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers every field and extension set above.
    X509_sign(x, signer, EVP_sha256());
    return x;
}

std::string pemOf(X509* x) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, x);
    char* p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    // The bytes belong to the BIO, so they are copied before it is freed.
    std::string s(p, n);
    BIO_free(b);
    return s;
}

}  // namespace

// Builds one frame, with lengths in the shortest form, high byte first. A final text frame (opcode
// 1) of 300 bytes starts 0x81, 126, 0x01, 0x2C, as 300 is 0x012C; masked, the second byte is 0xFE.
// Neither the opcode nor its fit with `fin` is checked, so a test can build frames that break the
// protocol.
std::string wsFrame(int opcode, std::string_view payload, bool fin, bool masked) {
    std::string f;
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    char m = masked ? static_cast<char>(0x80) : 0;
    size_t n = payload.size();
    if (n <= 125) {
        f.push_back(static_cast<char>(m | n));
    } else if (n <= 65535) {
        f.push_back(static_cast<char>(m | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n));
    } else {
        f.push_back(static_cast<char>(m | 127));
        // 65536 is the first length to come here and is written as 00 00 00 00 00 01 00 00.
        for (int i = 7; i >= 0; i--) f.push_back(static_cast<char>(static_cast<uint64_t>(n) >> (8 * i)));
    }
    // A fixed key makes the same call give the same bytes each time.
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    if (masked) f.append(key, 4);
    size_t start = f.size();
    f.append(payload);
    if (masked)
        for (size_t i = 0; i < n; i++) f[start + i] = static_cast<char>(f[start + i] ^ key[i & 3]);
    return f;
}

// One connection with its read buffer. Bytes of `buf` from `pos` on have arrived but are not yet
// taken, and `pos` never passes the end of `buf`.
struct WSPeer::Impl {
    int fd = -1;
    SSL* ssl = nullptr;
    std::string buf;
    size_t pos = 0;  // bytes of buf already taken
    std::string requestLine;
    std::vector<std::pair<std::string, std::string>> headers;

    // The server closes the descriptor when it stops, so it is never reused meanwhile.
    ~Impl() {
        // SSL_set_fd does not hand over the descriptor, so freeing the SSL object leaves the
        // socket open for the shutdown below.
        if (ssl) SSL_free(ssl);
        ::shutdown(fd, SHUT_RDWR);
    }
    // Waits for more bytes and appends them. False stands for a closed connection and for a read
    // error alike.
    bool fill() {
        char tmp[65536];
        long n = ssl ? SSL_read(ssl, tmp, sizeof tmp) : ::read(fd, tmp, sizeof tmp);
        if (n <= 0) return false;
        buf.append(tmp, static_cast<size_t>(n));
        return true;
    }
    // Gives exactly `n` bytes or false; on false `out` is unchanged and what did arrive stays in
    // the buffer.
    bool take(std::string& out, size_t n) {
        while (buf.size() - pos < n) {
            // Taken bytes are dropped when more must be read, not at each take, so small frames
            // that arrived together are not moved every time. With 10 bytes, `pos` 6 and `n` 8,
            // the first 6 go and reading continues until 8 are there.
            if (pos > 0) {
                buf.erase(0, pos);
                pos = 0;
            }
            if (!fill()) return false;
        }
        out.assign(buf, pos, n);
        pos += n;
        return true;
    }
    // Repeats until everything is sent, as one call may take a part. On a plain socket
    // MSG_NOSIGNAL makes a vanished client an error here; otherwise SIGPIPE would end the test
    // process.
    void write(std::string_view b) {
        while (!b.empty()) {
            long n = ssl ? SSL_write(ssl, b.data(), static_cast<int>(b.size()))
                         : ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("peer write failed");
            b.remove_prefix(static_cast<size_t>(n));
        }
    }
};

WSPeer::WSPeer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WSPeer::~WSPeer() = default;

// Searches the buffer from its start, so it has to run before any frame is read. Throws when the
// connection ends before the blank line.
void WSPeer::readRequest() {
    auto& m = *impl_;
    size_t end;
    while ((end = m.buf.find("\r\n\r\n")) == std::string::npos)
        if (!m.fill()) throw std::runtime_error("no upgrade request");
    std::string head = m.buf.substr(0, end);
    // Bytes after the blank line are kept: a client may have sent frames right behind its request,
    // and readFrame() takes them from here.
    m.buf.erase(0, end + 4);
    size_t pos = 0;
    bool first = true;
    while (pos <= head.size()) {
        size_t nl = head.find("\r\n", pos);
        std::string line = head.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (first) {
            m.requestLine = line;
            first = false;
        } else if (auto c = line.find(':'); c != std::string::npos) {
            // Leading spaces are dropped from the value, trailing ones kept. A line without a
            // colon is passed over.
            std::string v = line.substr(c + 1);
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            m.headers.emplace_back(line.substr(0, c), v);
        }
        if (nl == std::string::npos) break;
        pos = nl + 2;
    }
}

const std::string& WSPeer::RequestLine() const { return impl_->requestLine; }
const std::vector<std::pair<std::string, std::string>>& WSPeer::Headers() const { return impl_->headers; }

// Names compare without regard to case and the first match wins. Empty means either missing or
// sent without a value.
std::string WSPeer::Header(const std::string& name) const {
    for (const auto& [k, v] : impl_->headers)
        if (util::asciiLower(k) == util::asciiLower(name)) return v;
    return "";
}

// Nothing in the request is checked; a script that wants to refuse answers with sendRaw() instead.
void WSPeer::accept() {
    sendRaw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            api::WebSocketAccept(Header("Sec-WebSocket-Key")) + "\r\n\r\n");
}

void WSPeer::sendRaw(std::string_view bytes) { impl_->write(bytes); }

void WSPeer::send(int opcode, std::string_view payload, bool fin, bool masked) {
    sendRaw(wsFrame(opcode, payload, fin, masked));
}

// Reads one frame as it comes and reports what it finds, without judging it: an unmasked frame is
// returned with Masked false, for the test to check. None when the connection ends, also in the
// middle of a frame. HeaderLen counts the bytes before the payload, 2 to 14.
std::optional<WSClientFrame> WSPeer::readFrame() {
    auto& m = *impl_;
    std::string h;
    if (!m.take(h, 2)) return std::nullopt;
    WSClientFrame f;
    f.Fin = (h[0] & 0x80) != 0;
    f.Opcode = h[0] & 0x0f;
    f.Masked = (h[1] & 0x80) != 0;
    uint64_t len = h[1] & 0x7f;
    f.HeaderLen = 2;
    std::string ext;
    if (len == 126) {
        if (!m.take(ext, 2)) return std::nullopt;
        // Through uint8_t, because char may be signed and a byte such as 0xC8 would widen to a
        // negative number. The bytes 0x01 0x2C give 300.
        len = (uint64_t(uint8_t(ext[0])) << 8) | uint8_t(ext[1]);
        f.HeaderLen += 2;
    } else if (len == 127) {
        if (!m.take(ext, 8)) return std::nullopt;
        len = 0;
        for (char c : ext) len = (len << 8) | uint8_t(c);
        f.HeaderLen += 8;
    }
    std::string key(4, '\0');
    if (f.Masked) {
        if (!m.take(key, 4)) return std::nullopt;
        f.HeaderLen += 4;
    }
    if (!m.take(f.Payload, len)) return std::nullopt;
    if (f.Masked) {
        // Eight bytes at a time: the key repeats every four.
        uint64_t k8;
        char kb[8];
        for (int i = 0; i < 8; i++) kb[i] = key[i & 3];
        // memcpy, since the payload need not be aligned for 64-bit access. Key and data are loaded
        // in the same byte order, so the result is the same on any machine.
        std::memcpy(&k8, kb, 8);
        char* p = f.Payload.data();
        size_t i = 0;
        for (; i + 8 <= len; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            w ^= k8;
            std::memcpy(p + i, &w, 8);
        }
        // The rest, at most seven bytes. Of 13 bytes the loop above does 0 to 7 and this one 8 to
        // 12; 8 is a multiple of four, so the key goes on in step.
        for (; i < len; i++) p[i] = static_cast<char>(p[i] ^ key[i & 3]);
    }
    return f;
}

// Passes over other frames, such as ping, close and continuation: of a message sent in pieces this
// gives the first piece alone.
std::optional<std::string> WSPeer::readText() {
    while (auto f = readFrame())
        if (f->Opcode == 1 || f->Opcode == 2) return f->Payload;
    return std::nullopt;
}

// Counts raw bytes, frame headers included, from those not yet taken until the connection ends,
// and waits for that end. With 10 bytes buffered and 4 taken it starts at 6.
int64_t WSPeer::drain() {
    int64_t n = static_cast<int64_t>(impl_->buf.size() - impl_->pos);
    impl_->buf.clear();
    impl_->pos = 0;
    while (impl_->fill()) {
        n += static_cast<int64_t>(impl_->buf.size());
        impl_->buf.clear();
    }
    return n;
}

// Ends both directions but keeps the descriptor, which the server closes later.
void WSPeer::close() { ::shutdown(impl_->fd, SHUT_RDWR); }

// `mu` guards `conns` and `fds`, which the acceptor fills and reset() and the destructor go
// through. Port, context and authority are set before the acceptor starts and do not change while
// it runs.
struct WSServer::Impl {
    std::function<void(WSPeer&)> script;
    Mode mode;
    int lfd = -1;
    int port = 0;
    SSL_CTX* ctx = nullptr;
    std::string caPem;
    std::thread acceptor;
    std::mutex mu;
    std::vector<std::thread> conns;
    std::vector<int> fds;
    std::atomic<bool> stopping{false};
    std::atomic<int> count{0};
};

WSServer::WSServer(std::function<void(WSPeer&)> script, Mode mode) : impl_(std::make_unique<Impl>()) {
    auto& m = *impl_;
    m.script = std::move(script);
    m.mode = mode;
    if (mode != Mode::Plain) {
        EVP_PKEY* caKey = newKey();
        X509* ca = newCert(caKey, "zelk test authority", nullptr, caKey, true);
        EVP_PKEY* otherKey = newKey();
        X509* other = newCert(otherKey, "another authority", nullptr, otherKey, true);
        EVP_PKEY* key = newKey();
        // In Mode::TLS the server's certificate comes from the authority that CAPem() gives. In
        // the other TLS mode a second authority signs it, so a client that trusts just CAPem()
        // must refuse the connection.
        X509* leaf = mode == Mode::TLS ? newCert(key, "localhost", ca, caKey, false)
                                       : newCert(key, "localhost", other, otherKey, false);
        m.caPem = pemOf(ca);
        m.ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m.ctx, leaf);
        SSL_CTX_use_PrivateKey(m.ctx, key);
        // The context holds references of its own to the certificate and key, so those made here
        // can go.
        X509_free(leaf);
        X509_free(ca);
        X509_free(other);
        EVP_PKEY_free(key);
        EVP_PKEY_free(caKey);
        EVP_PKEY_free(otherKey);
    }
    m.lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m.lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, which lets the system pick a free one; getsockname reads it back. The
    // socket listens before the constructor returns, so a client can connect at once.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m.lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m.lfd, 16);
    socklen_t len = sizeof a;
    ::getsockname(m.lfd, reinterpret_cast<sockaddr*>(&a), &len);
    m.port = ntohs(a.sin_port);
    // `m` lives on the heap and the destructor joins this thread, so the reference stays valid for
    // it and for the connection threads.
    m.acceptor = std::thread([&m] {
        while (!m.stopping.load()) {
            int fd = ::accept4(m.lfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (m.stopping.load()) return;
                continue;
            }
            // Counted before the TLS handshake, so connections that fail it are in Connections()
            // too.
            m.count++;
            // Held until the thread is stored as well, so reset() cannot see a descriptor between
            // the two steps.
            std::lock_guard lk(m.mu);
            m.fds.push_back(fd);
            m.conns.emplace_back([&m, fd] {
                auto pi = std::make_unique<WSPeer::Impl>();
                pi->fd = fd;
                if (m.ctx) {
                    pi->ssl = SSL_new(m.ctx);
                    SSL_set_fd(pi->ssl, fd);
                    // A client that refuses the certificate ends here without the script being
                    // run; destroying `pi` shuts the socket down.
                    if (SSL_accept(pi->ssl) != 1) {
                        ERR_clear_error();
                        return;
                    }
                }
                WSPeer peer(std::move(pi));
                // An exception leaving a thread would end the whole test process. Here it ends
                // just this connection, for instance when a write finds the client gone.
                try {
                    m.script(peer);
                } catch (const std::exception&) {
                }
            });
        }
    });
}

// The order matters: `stopping` is set before the shutdown wakes the acceptor, which then returns
// instead of trying again. Once it is joined no connection can be added, and the rest can be
// collected.
WSServer::~WSServer() {
    auto& m = *impl_;
    m.stopping.store(true);
    ::shutdown(m.lfd, SHUT_RDWR);
    m.acceptor.join();
    ::close(m.lfd);
    std::vector<std::thread> conns;
    {
        std::lock_guard lk(m.mu);
        for (int fd : m.fds) ::shutdown(fd, SHUT_RDWR);
        // The threads are moved out and joined without the lock: a script that is inside reset()
        // needs it to finish.
        conns.swap(m.conns);
    }
    for (auto& t : conns) t.join();
    // Closed after the joins, so no running script can meet a number the system has given to
    // something else.
    for (int fd : m.fds) ::close(fd);
    if (m.ctx) SSL_CTX_free(m.ctx);
}

// Cuts the connections made so far; the listening socket stays open, so clients can connect again.
// The numbers stay in `fds`, and the destructor's shutdown on them then fails without effect.
void WSServer::reset() {
    auto& m = *impl_;
    std::lock_guard lk(m.mu);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd : m.fds) {
        linger l{1, 0};  // closed with a reset, not a goodbye
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::shutdown(fd, SHUT_RDWR);  // wakes a script blocked on the socket
        // The number stays taken (by /dev/null) until the server closes it at its end.
        if (null >= 0) ::dup2(null, fd);
    }
    if (null >= 0) ::close(null);
}

int WSServer::Port() const { return impl_->port; }

// `path` is appended as it is and needs its leading slash.
std::string WSServer::URL(const std::string& path) const {
    if (impl_->mode == Mode::Plain) return "ws://127.0.0.1:" + std::to_string(impl_->port) + path;
    return "wss://localhost:" + std::to_string(impl_->port) + path;
}

// Empty in Mode::Plain, where no certificates are made.
std::string WSServer::CAPem() const { return impl_->caPem; }
int WSServer::Connections() const { return impl_->count.load(); }

}  // namespace zelk::test
#endif

#ifdef _WIN32
// The tests that use the server skip on Windows before they start one; these stand in so
// they still link.
#include <stdexcept>

namespace zelk::test {

// Empty but complete, as destroying the unique_ptr that holds it requires.
struct WSPeer::Impl {};
WSPeer::WSPeer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WSPeer::~WSPeer() = default;
void WSPeer::readRequest() {}
const std::string& WSPeer::RequestLine() const {
    // Static, because the caller gets a reference that outlives the call.
    static const std::string none;
    return none;
}
const std::vector<std::pair<std::string, std::string>>& WSPeer::Headers() const {
    static const std::vector<std::pair<std::string, std::string>> none;
    return none;
}
std::string WSPeer::Header(const std::string&) const { return ""; }
void WSPeer::accept() {}
void WSPeer::sendRaw(std::string_view) {}
void WSPeer::send(int, std::string_view, bool, bool) {}
std::optional<WSClientFrame> WSPeer::readFrame() { return std::nullopt; }
std::optional<std::string> WSPeer::readText() { return std::nullopt; }
int64_t WSPeer::drain() { return 0; }
void WSPeer::close() {}
std::string wsFrame(int, std::string_view, bool, bool) { return ""; }

struct WSServer::Impl {};
WSServer::WSServer(std::function<void(WSPeer&)>, Mode) { throw std::runtime_error("no test WebSocket server here"); }
WSServer::~WSServer() = default;
void WSServer::reset() {}
int WSServer::Port() const { return 0; }
std::string WSServer::URL(const std::string&) const { return ""; }
std::string WSServer::CAPem() const { return ""; }
int WSServer::Connections() const { return 0; }

}  // namespace zelk::test
#endif
