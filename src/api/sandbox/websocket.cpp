#include "api/sandbox/websocket.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ostream>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/url.hpp"
#include "platform/net.hpp"
#include "util/base64.hpp"

namespace zelk::api {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kHandshakeLimit = std::chrono::seconds(30);
constexpr size_t kReadBuffer = 4096;
constexpr size_t kMaxHeaderBytes = 64 << 10;

std::string randomBytes(size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw Error("crypto/rand: the random source failed");
    return out;
}

std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The port written in a host ("h:1", "[::1]:1"), empty when none.
std::string portOf(const std::string& host) {
    auto colon = host.rfind(':');
    if (colon == std::string::npos) return "";
    auto bracket = host.rfind(']');
    if (bracket != std::string::npos && bracket > colon) return "";
    if (host[0] != '[' && host.find(':') != colon) return "";  // a bare IPv6 literal
    return host.substr(colon + 1);
}

// The status line and headers of the handshake answer, read through the connection's buffer.
struct UpgradeAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(const std::string& name) const {
        for (const auto& [k, v] : headers)
            if (lowerCase(k) == name) return v;
        return "";
    }
};

class HandshakeReader {
public:
    explicit HandshakeReader(platform::NetConn& c) : c_(c) {}

    std::string line() {
        while (true) {
            auto nl = buf_.find('\n', pos_);
            if (nl != std::string::npos) {
                std::string l = buf_.substr(pos_, nl - pos_);
                pos_ = nl + 1;
                if (!l.empty() && l.back() == '\r') l.pop_back();
                return l;
            }
            if (buf_.size() - pos_ > kMaxHeaderBytes) throw Error("the handshake answer's headers are too long");
            if (!fill()) throw Error("unexpected EOF");
        }
    }
    bool fill() {
        char tmp[kReadBuffer];
        size_t n = c_.read(tmp, sizeof tmp);
        if (n == 0) return false;
        buf_.append(tmp, n);
        return true;
    }
    // What was read past the point consumed so far.
    std::string rest() const { return buf_.substr(pos_); }

private:
    platform::NetConn& c_;
    std::string buf_;
    size_t pos_ = 0;
};

UpgradeAnswer readAnswer(HandshakeReader& r) {
    UpgradeAnswer a;
    std::string status = r.line();
    // "HTTP/1.1 101 Switching Protocols"
    auto sp = status.find(' ');
    if (!status.starts_with("HTTP/") || sp == std::string::npos || status.size() < sp + 4)
        throw Error("malformed HTTP response " + util::quote(status));
    try {
        a.status = std::stoi(status.substr(sp + 1, 3));
    } catch (const std::exception&) {
        throw Error("malformed HTTP status code " + util::quote(status.substr(sp + 1, 3)));
    }
    while (true) {
        std::string l = r.line();
        if (l.empty()) break;
        auto colon = l.find(':');
        if (colon == std::string::npos) throw Error("malformed MIME header line: " + l);
        std::string v = l.substr(colon + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(0, 1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
        a.headers.emplace_back(l.substr(0, colon), v);
    }
    return a;
}

}  // namespace

std::string redactQuery(const std::string& url) {
    auto q = url.find('?');
    return q == std::string::npos ? url : url.substr(0, q) + "?[redacted]";
}

std::string WebSocketAccept(const std::string& key) {
    static const std::string guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string in = key + guid;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(in.data(), in.size(), md, &len, EVP_sha1(), nullptr);
    return util::base64Encode(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string webSocketURL(const Client& c, const std::string& address) {
    if (address.starts_with("ws://") || address.starts_with("wss://")) return address;
    std::string path = address.starts_with("/") ? address : "/" + address;
    std::string scheme = c.Base().Scheme == "http" ? "ws" : "wss";
    return scheme + "://" + c.Base().Host + path;
}

std::string sessionAddress(const Client& c, const std::string& websocketURL, const std::string& url) {
    std::string address = websocketURL.empty() ? webSocketURL(c, url) : websocketURL;
    if (c.Base().Scheme == "https" && lowerCase(address.substr(0, 5)) == "ws://")
        throw Error("refusing the WebSocket address " + redactQuery(address) +
                    ": the API is reached over https, and an unencrypted session would carry its "
                    "one-time token and all input in clear");
    return address;
}

std::unique_ptr<wsConn> dialSession(const Client& c, std::stop_token ctx, const std::string& websocketURL,
                                    const std::string& url, const std::string& kind) {
    std::string address = sessionAddress(c, websocketURL, url);
    if (auto* d = c.Debug()) {
        *d << "> WebSocket " << redactQuery(address) << " (" << kind << " session)\n";
        d->flush();
    }
    return dialWebSocket(ctx, address, c.UserAgent(), c.ConsoleURL());
}

wsConn::wsConn(std::unique_ptr<platform::NetConn> conn, std::string buffered, std::stop_token ctx)
    : conn_(std::move(conn)), buf_(std::move(buffered)) {
    // Ends the connection with the dial context; polls, since a stop callback may not run
    // across threads reliably everywhere.
    closer_ = std::thread([this, ctx] {
        while (!done_.load()) {
            if (ctx.stop_requested()) {
                close();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

wsConn::~wsConn() {
    done_.store(true);
    if (closer_.joinable()) closer_.join();
    close();
}

std::optional<int> wsConn::peerClose() const {
    int v = peerClose_.load();
    if (v < 0) return std::nullopt;
    return v;
}

void wsConn::writeFrame(int opcode, std::string_view payload) {
    std::lock_guard lk(wmu_);
    if (closed_ && opcode != 8) throw SentinelError(platform::ErrNetClosed);
    std::string key = randomBytes(4);
    std::string f;
    f.reserve(payload.size() + 14);
    f.push_back(static_cast<char>(0x80 | (opcode & 0x0f)));
    size_t n = payload.size();
    if (n <= 125) {
        f.push_back(static_cast<char>(0x80 | n));
    } else if (n <= 65535) {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xff));
    } else {
        f.push_back(static_cast<char>(0x80 | 127));
        for (int i = 7; i >= 0; i--) f.push_back(static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xff));
    }
    f += key;
    size_t start = f.size();
    f.append(payload);
    // Masked eight bytes at a time: the key repeats every four bytes.
    uint64_t k8;
    unsigned char kb[8];
    for (int i = 0; i < 8; i++) kb[i] = static_cast<unsigned char>(key[i & 3]);
    std::memcpy(&k8, kb, 8);
    char* p = f.data() + start;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        w ^= k8;
        std::memcpy(p + i, &w, 8);
    }
    for (; i < n; i++) p[i] = static_cast<char>(p[i] ^ key[i & 3]);
    conn_->writeAll(f.data(), f.size());
}

void wsConn::readExact(char* p, size_t n) {
    while (n > 0) {
        if (pos_ < buf_.size()) {
            size_t k = std::min(n, buf_.size() - pos_);
            std::copy_n(buf_.data() + pos_, k, p);
            pos_ += k;
            p += k;
            n -= k;
            continue;
        }
        if (n >= kReadBuffer) {  // big payloads go straight to their place
            size_t got = conn_->read(p, n);
            if (got == 0) throw SentinelError(ErrWSEnd);
            p += got;
            n -= got;
            continue;
        }
        buf_.resize(kReadBuffer);
        pos_ = 0;
        size_t got = conn_->read(buf_.data(), kReadBuffer);
        buf_.resize(got);
        if (got == 0) throw SentinelError(ErrWSEnd);
    }
}

WSFrame wsConn::readFrame() {
    unsigned char h[2];
    readExact(reinterpret_cast<char*>(h), 2);
    WSFrame f;
    f.Fin = (h[0] & 0x80) != 0;
    f.Opcode = h[0] & 0x0f;
    bool masked = (h[1] & 0x80) != 0;
    uint64_t len = h[1] & 0x7f;
    if (len == 126) {
        unsigned char b[2];
        readExact(reinterpret_cast<char*>(b), 2);
        len = (uint64_t(b[0]) << 8) | b[1];
    } else if (len == 127) {
        unsigned char b[8];
        readExact(reinterpret_cast<char*>(b), 8);
        len = 0;
        for (unsigned char x : b) len = (len << 8) | x;
    }
    if (len > kWSMaxPayload) throw Error("WebSocket frame of " + std::to_string(len) + " bytes exceeds the limit");
    char key[4] = {0, 0, 0, 0};
    if (masked) readExact(key, 4);
    f.Payload.resize(len);
    readExact(f.Payload.data(), len);
    if (masked)
        for (size_t i = 0; i < len; i++) f.Payload[i] = static_cast<char>(f.Payload[i] ^ key[i & 3]);
    return f;
}

std::string wsConn::readText() {
    bool under = false;
    std::string msg;
    while (true) {
        WSFrame f;
        try {
            f = readFrame();
        } catch (const SentinelError& e) {
            if (e.which() == &platform::ErrNetClosed) throw SentinelError(ErrWSEnd);
            throw;
        }
        switch (f.Opcode) {
            case 0:
            case 1:
            case 2:
                if (f.Opcode == 0 && !under) throw Error("WebSocket continuation frame without a message");
                if (f.Opcode != 0 && under) throw Error("WebSocket message started inside another message");
                if (!under && f.Fin) return std::move(f.Payload);  // the usual case: one frame, no copy
                under = true;
                if (msg.size() + f.Payload.size() > kWSMaxPayload) throw Error("WebSocket message exceeds the limit");
                msg += f.Payload;
                if (f.Fin) return msg;
                break;
            case 9:
                try {
                    writeFrame(10, f.Payload);
                } catch (const SentinelError& e) {
                    if (e.which() != &platform::ErrNetClosed) throw;
                }
                break;
            case 10:
                break;
            case 8: {
                int code = 0;
                if (f.Payload.size() >= 2)
                    code = (static_cast<unsigned char>(f.Payload[0]) << 8) | static_cast<unsigned char>(f.Payload[1]);
                peerClose_.store(code);
                close();
                throw SentinelError(ErrWSEnd);
            }
            default:
                throw Error("unknown WebSocket opcode " + std::to_string(f.Opcode));
        }
    }
}

void wsConn::close() {
    {
        std::lock_guard lk(wmu_);
        if (closed_) return;
        closed_ = true;
    }
    // The close frame goes out under the lock like any other; a failure is of no interest.
    try {
        std::lock_guard lk(wmu_);
        static const char payload[2] = {0x03, static_cast<char>(0xE8)};
        std::string key = randomBytes(4);
        std::string f = {static_cast<char>(0x88), static_cast<char>(0x82)};
        f += key;
        for (int i = 0; i < 2; i++) f.push_back(static_cast<char>(payload[i] ^ key[i]));
        conn_->writeAll(f.data(), f.size());
    } catch (const std::exception&) {
    }
    conn_->close();
}

std::unique_ptr<wsConn> dialWebSocket(std::stop_token ctx, const std::string& address,
                                      const std::string& userAgent, const std::string& origin,
                                      const WSDialOptions& o) {
    URL u;
    try {
        u = parseURL(address);
    } catch (const std::exception& e) {
        std::string m = e.what();
        if (auto at = m.find(address); at != std::string::npos) m.replace(at, address.size(), redactQuery(address));
        throw Error("invalid WebSocket URL: " + m);
    }
    if (u.Scheme != "ws" && u.Scheme != "wss")
        throw Error("invalid WebSocket URL " + redactQuery(address) + ": scheme must be ws or wss");
    bool tls = u.Scheme == "wss";
    std::string host = u.Hostname();
    std::string port = portOf(u.Host);
    int portNum = tls ? 443 : 80;
    if (!port.empty()) {
        try {
            portNum = std::stoi(port);
        } catch (const std::exception&) {
            throw Error("invalid WebSocket URL " + redactQuery(address) + ": invalid port " + util::quote(port));
        }
    }
    std::string shown = redactQuery(address);
    auto netErr = [&] { std::throw_with_nested(NetworkError("GET", shown, message_of(std::current_exception()))); };

    auto deadline = Clock::now() + kHandshakeLimit;
    std::unique_ptr<platform::NetConn> conn;
    try {
        conn = platform::dialTCP(ctx, host, portNum,
                                 {.TLS = tls, .ServerName = host, .TrustPEM = o.TrustPEM, .Deadline = deadline});
    } catch (const std::exception&) {
        netErr();
    }
    std::string key = util::base64Encode(randomBytes(16));
    conn->setDeadline(deadline);
    // Another thread ends a handshake whose context stops while it waits.
    std::atomic<bool> finished{false};
    std::thread watch([&] {
        while (!finished.load()) {
            if (ctx.stop_requested()) {
                conn->close();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    struct Join {
        std::atomic<bool>& f;
        std::thread& t;
        ~Join() {
            f.store(true);
            t.join();
        }
    } join{finished, watch};

    std::string target = u.Path.empty() ? "/" : u.Path;
    if (!u.RawQuery.empty()) target += "?" + u.RawQuery;
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + u.Host + "\r\n";
    if (!userAgent.empty()) req += "User-Agent: " + userAgent + "\r\n";
    req += "Connection: Upgrade\r\n";
    if (!origin.empty()) req += "Origin: " + origin + "\r\n";
    req += "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\nUpgrade: websocket\r\n\r\n";

    HandshakeReader r(*conn);
    UpgradeAnswer a;
    try {
        conn->writeAll(req.data(), req.size());
        a = readAnswer(r);
    } catch (const std::exception&) {
        if (ctx.stop_requested()) throw CanceledError();
        netErr();
    }
    if (a.status == 101) {
        if (lowerCase(a.header("upgrade")) != "websocket" || a.header("sec-websocket-accept") != WebSocketAccept(key))
            throw Error("the server did not accept the WebSocket handshake");
        conn->setDeadline(std::nullopt);
        return std::make_unique<wsConn>(std::move(conn), r.rest(), ctx);
    }
    // An error answer: at most 4 KiB of its body, as far as it can be read.
    std::string body = r.rest();
    size_t want = kReadBuffer;
    if (auto cl = a.header("content-length"); !cl.empty()) {
        try {
            want = std::min<size_t>(want, std::stoull(cl));
        } catch (const std::exception&) {
        }
    }
    try {
        while (body.size() < want && r.fill()) body = r.rest();
    } catch (const std::exception&) {
    }
    if (body.size() > want) body.resize(want);
    throw parseAPIError(a.status, "GET", u.Path, body);
}

}  // namespace zelk::api
