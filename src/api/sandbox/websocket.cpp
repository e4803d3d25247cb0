#include "api/sandbox/websocket.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <ostream>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/url.hpp"
#include "platform/net.hpp"
#include "util/base64.hpp"
#include "util/cpu.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::api {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kHandshakeLimit = std::chrono::seconds(30);
constexpr size_t kReadBuffer = 4096;
constexpr size_t kMaxHeaderBytes = 64 << 10;
constexpr auto kPollSlice = std::chrono::milliseconds(20);  // how soon a stopped context is seen
// How long closing waits for the write lock, and then for its close frame to go out.
constexpr auto kCloseWait = std::chrono::milliseconds(250);

std::string randomBytes(size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw Error("crypto/rand: the random source failed");
    return out;
}

// A fresh masking key, as its four bytes in wire order.
uint32_t randomKey() {
    uint32_t k;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&k), 4) != 1) throw Error("crypto/rand: the random source failed");
    return k;
}

// The key (four bytes in wire order) repeated over eight bytes, starting with its byte at & 3.
uint64_t keyWord(uint32_t key, size_t at) {
    unsigned char kb[4], w[8];
    std::memcpy(kb, &key, 4);
    for (size_t i = 0; i < 8; i++) w[i] = kb[(at + i) & 3];
    uint64_t k8;
    std::memcpy(&k8, w, 8);
    return k8;
}

// Copies n payload bytes from src to dst masked (in place when they are the same), the first
// of them at payload offset `at`: eight bytes at a time, since the key repeats every four.
void maskCopy(const char* src, char* dst, size_t n, uint32_t key, size_t at) {
    uint64_t k8 = keyWord(key, at);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, src + i, 8);
        w ^= k8;
        std::memcpy(dst + i, &w, 8);
    }
    unsigned char kb[8];
    std::memcpy(kb, &k8, 8);
    for (; i < n; i++) dst[i] = static_cast<char>(src[i] ^ kb[i & 7]);
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two Base64 characters of every 12 bits, the first in the low byte.
struct Base64Pairs {
    uint16_t v[4096];
};
const Base64Pairs& base64Pairs() {
    static const Base64Pairs t = [] {
        Base64Pairs x{};
        for (unsigned i = 0; i < 4096; i++)
            x.v[i] = static_cast<uint16_t>(static_cast<unsigned char>(kBase64[i >> 6]) |
                                           static_cast<unsigned char>(kBase64[i & 63]) << 8);
        return x;
    }();
    return t;
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ZELK_BASE64_SSSE3 1
// Twelve input bytes become sixteen characters per step, as long as sixteen bytes can be
// read: the bytes of each group of three are spread over a 32-bit lane, two multiplies move
// the four sextets into a byte each, and a table of sixteen offsets turns each sextet into
// its character. The characters are masked sixteen at a time. Returns the input bytes done,
// a multiple of 12.
__attribute__((target("ssse3"))) size_t base64MaskedSSSE3(const unsigned char* in, size_t n, char* out,
                                                           uint32_t key, size_t at) {
    const uint64_t k8 = keyWord(key, at);
    const __m128i mask = _mm_set_epi64x(static_cast<long long>(k8), static_cast<long long>(k8));
    // Lane bytes b, a, c, b of each group a, b, c.
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    size_t i = 0;
    for (; i + 16 <= n; i += 12, out += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        v = _mm_shuffle_epi8(v, spread);
        // Sextets 0 and 2 to the low bits of their 16-bit halves, 1 and 3 to the high byte.
        __m128i s02 = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
        __m128i s13 = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
        __m128i sextets = _mm_or_si128(s02, s13);
        // The offset's index: 0 for a..z (26..51), 1..10 for digits, 11 for "+", 12 for "/",
        // 13 for A..Z (0..25).
        __m128i idx = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
        idx = _mm_or_si128(idx, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), sextets), _mm_set1_epi8(13)));
        __m128i chars = _mm_add_epi8(_mm_shuffle_epi8(offsets, idx), sextets);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(chars, mask));
    }
    return i;
}

#ifndef _WIN32  // the Windows compiler does not keep 32-byte values aligned on the stack
#define ZELK_BASE64_AVX2 1
// The same twice as wide: 24 input bytes become 32 characters per step, each 128-bit half
// taking twelve of them. Returns the input bytes done, a multiple of 24.
__attribute__((target("avx2"))) size_t base64MaskedAVX2(const unsigned char* in, size_t n, char* out, uint32_t key,
                                                         size_t at) {
    const uint64_t k8 = keyWord(key, at);
    const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(k8));
    const __m256i spread = _mm256_broadcastsi128_si256(_mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
    const __m256i offsets = _mm256_broadcastsi128_si256(
        _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                      '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0));
    size_t i = 0;
    for (; i + 28 <= n; i += 24, out += 32) {
        __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12)), 1);
        v = _mm256_shuffle_epi8(v, spread);
        __m256i s02 =
            _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
        __m256i s13 =
            _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
        __m256i sextets = _mm256_or_si256(s02, s13);
        __m256i idx = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
        idx = _mm256_or_si256(
            idx, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), sextets), _mm256_set1_epi8(13)));
        __m256i chars = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, idx), sextets);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_xor_si256(chars, mask));
    }
    return i;
}

#endif
#endif

// Writes standard Base64 (with padding) of n bytes to out, 4 * ceil(n / 3) characters, masked
// as payload bytes from offset `at` on. Where the processor has no vector step, six input
// bytes become eight characters per step: the bytes are read as one big-endian word and looked
// up twelve bits at a time, and the eight characters are masked as one word.
void base64Masked(const unsigned char* in, size_t n, char* out, uint32_t key, size_t at) {
    const uint16_t* t = base64Pairs().v;
    const uint64_t k8 = keyWord(key, at);
    size_t i = 0;
    char* o = out;
    // Whole steps of 24 and 12 bytes: 32 and 16 characters, so the key stays in phase.
#ifdef ZELK_BASE64_AVX2
    if (util::cpuHasAVX2()) i = base64MaskedAVX2(in, n, out, key, at);
#endif
#ifdef ZELK_BASE64_SSSE3
    if (util::cpuHasSSSE3()) i += base64MaskedSSSE3(in + i, n - i, out + i / 3 * 4, key, at);
#endif
    o = out + i / 3 * 4;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 6, o += 8) {
            uint64_t w;
            std::memcpy(&w, in + i, 8);
            w = __builtin_bswap64(w);
            uint64_t v = uint64_t{t[w >> 52]} | uint64_t{t[(w >> 40) & 0xfff]} << 16 |
                         uint64_t{t[(w >> 28) & 0xfff]} << 32 | uint64_t{t[(w >> 16) & 0xfff]} << 48;
            v ^= k8;
            std::memcpy(o, &v, 8);
        }
    }
    char* rest = o;
    for (; i + 3 <= n; i += 3, o += 4) {
        uint32_t w = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
        o[0] = kBase64[w >> 18];
        o[1] = kBase64[(w >> 12) & 63];
        o[2] = kBase64[(w >> 6) & 63];
        o[3] = kBase64[w & 63];
    }
    if (n - i == 1) {
        o[0] = kBase64[in[i] >> 2];
        o[1] = kBase64[(in[i] & 3) << 4];
        o[2] = o[3] = '=';
        o += 4;
    } else if (n - i == 2) {
        o[0] = kBase64[in[i] >> 2];
        o[1] = kBase64[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
        o[2] = kBase64[(in[i + 1] & 15) << 2];
        o[3] = '=';
        o += 4;
    }
    maskCopy(rest, rest, static_cast<size_t>(o - rest), key, at + static_cast<size_t>(rest - out));
}

// Starts a frame of n payload bytes in buf at offset `at`: its header with a fresh key (given
// back), then room for the payload; the buffer grows when it is too short, and is never cleared
// again. Returns where the payload starts.
size_t beginFrame(std::string& buf, size_t at, int opcode, size_t n, uint32_t& key) {
    unsigned char h[14];
    size_t len = 0;
    h[len++] = static_cast<unsigned char>(0x80 | (opcode & 0x0f));
    if (n <= 125) {
        h[len++] = static_cast<unsigned char>(0x80 | n);
    } else if (n <= 65535) {
        h[len++] = 0x80 | 126;
        h[len++] = static_cast<unsigned char>(n >> 8);
        h[len++] = static_cast<unsigned char>(n & 0xff);
    } else {
        h[len++] = 0x80 | 127;
        for (int i = 7; i >= 0; i--) h[len++] = static_cast<unsigned char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xff);
    }
    key = randomKey();
    std::memcpy(h + len, &key, 4);
    len += 4;
    if (buf.size() < at + len + n) buf.resize(at + len + n);
    std::memcpy(buf.data() + at, h, len);
    return at + len;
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
            if (util::asciiLower(k) == name) return v;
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
    const std::optional<int> code = util::decimalInteger<int>(std::string_view(status).substr(sp + 1, 3));
    if (!code || *code < 0) throw Error("malformed HTTP status code " + util::quote(status.substr(sp + 1, 3)));
    a.status = *code;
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
    if (c.Base().Scheme == "https" && util::asciiLower(address.substr(0, 5)) == "ws://")
        throw Error("refusing the WebSocket address " + redactQuery(address) +
                    ": the API is reached over https, and an unencrypted session would carry its "
                    "one-time token and all input in clear");
    return address;
}

std::unique_ptr<wsConn> dialSession(const Client& c, std::stop_token ctx, const std::string& websocketURL,
                                    const std::string& url, const std::string& kind, std::stop_token abort) {
    std::string address = sessionAddress(c, websocketURL, url);
    if (auto* d = c.Debug()) {
        *d << "> WebSocket " << redactQuery(address) << " (" << kind << " session)\n";
        d->flush();
    }
    return dialWebSocket(ctx, address, c.UserAgent(), c.ConsoleURL(), {.Abort = abort});
}

wsConn::wsConn(std::unique_ptr<platform::NetConn> conn, std::string buffered, std::stop_token ctx)
    : conn_(std::move(conn)), buf_(std::move(buffered)) {
    // Ends the connection with the dial context; polls, since a stop callback may not run
    // across threads reliably everywhere.
    closer_ = std::thread([this, ctx] {
        while (!done_.waitFor(kPollSlice))
            if (ctx.stop_requested()) {
                close();
                return;
            }
    });
}

wsConn::~wsConn() {
    done_.set();
    if (closer_.joinable()) closer_.join();
    close();
}

std::optional<int> wsConn::peerClose() const {
    int v = peerClose_.load();
    if (v < 0) return std::nullopt;
    return v;
}

void wsConn::writeFrame(int opcode, std::string_view payload) {
    // A text frame is UTF-8 or is not sent: the peer would read other bytes changed or not at all.
    if (opcode == 1) util::checkUTF8Text(payload, "a WebSocket text frame");
    std::lock_guard lk(wmu_);
    if (closed_ && opcode != 8) throw SentinelError(platform::ErrNetClosed);
    uint32_t key;
    size_t start = beginFrame(wbuf_, 0, opcode, payload.size(), key);
    maskCopy(payload.data(), wbuf_.data() + start, payload.size(), key, 0);
    conn_->writeAll(wbuf_.data(), start + payload.size());
}

void wsConn::writeBuilt(std::string_view frames) {
    std::lock_guard lk(wmu_);
    if (closed_) throw SentinelError(platform::ErrNetClosed);
    conn_->writeAll(frames.data(), frames.size());
}

size_t buildBase64Text(std::string& frames, size_t at, std::string_view head, std::string_view data,
                       std::string_view tail) {
    size_t encoded = (data.size() + 2) / 3 * 4;
    size_t n = head.size() + encoded + tail.size();
    uint32_t key;
    size_t start = beginFrame(frames, at, 1, n, key);
    char* p = frames.data() + start;
    maskCopy(head.data(), p, head.size(), key, 0);
    base64Masked(reinterpret_cast<const unsigned char*>(data.data()), data.size(), p + head.size(), key, head.size());
    maskCopy(tail.data(), p + head.size() + encoded, tail.size(), key, head.size() + encoded);
    return start + n;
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
    WSFrame f;
    readFrameInto(f);
    return f;
}

void wsConn::readFrameInto(WSFrame& f) {
    unsigned char h[2];
    readExact(reinterpret_cast<char*>(h), 2);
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
    // A payload as long as the last one (the usual case of a stream) reuses its bytes as they are.
    f.Payload.resize(len);
    readExact(f.Payload.data(), len);
    if (masked)
        for (size_t i = 0; i < len; i++) f.Payload[i] = static_cast<char>(f.Payload[i] ^ key[i & 3]);
}

std::string wsConn::readText() { return std::string(readMessage()); }

std::string_view wsConn::readMessage() {
    bool under = false;
    msg_.clear();
    while (true) {
        WSFrame& f = frame_;
        try {
            readFrameInto(f);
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
                if (!under && f.Fin) return f.Payload;  // the usual case: one frame, no copy
                under = true;
                if (msg_.size() + f.Payload.size() > kWSMaxPayload) throw Error("WebSocket message exceeds the limit");
                msg_ += f.Payload;
                if (f.Fin) return msg_;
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
    if (closing_.exchange(true)) return;
    // A write to a peer that reads nothing (a pong, input) holds the lock for as long as the
    // peer likes: past a short wait the socket is shut down under it, which ends that write.
    std::unique_lock lk(wmu_, std::defer_lock);
    if (!lk.try_lock_for(kCloseWait)) {
        conn_->close();
        lk.lock();
    }
    closed_ = true;
    // The close frame goes out under the lock like any other, within the same bound; a failure
    // is of no interest.
    try {
        uint32_t key;
        const std::string_view code("\x03\xE8", 2);
        size_t start = beginFrame(wbuf_, 0, 8, code.size(), key);
        maskCopy(code.data(), wbuf_.data() + start, code.size(), key, 0);
        conn_->writeAll(wbuf_.data(), start + code.size(), Clock::now() + kCloseWait);
    } catch (const std::exception&) {
    }
    lk.unlock();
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
        const std::optional<int> n = util::decimalInteger<int>(port);
        if (!n) throw Error("invalid WebSocket URL " + redactQuery(address) + ": invalid port " + util::quote(port));
        portNum = *n;
    }
    std::string shown = redactQuery(address);
    auto netErr = [&] { std::throw_with_nested(NetworkError("GET", shown, message_of(std::current_exception()))); };

    auto deadline = Clock::now() + kHandshakeLimit;
    // The dial ends with the context or with o.Abort; the connection, once open, with the context.
    std::stop_source dialing;
    std::stop_callback byContext(ctx, [&] { dialing.request_stop(); });
    std::stop_callback byAbort(o.Abort, [&] { dialing.request_stop(); });
    std::unique_ptr<platform::NetConn> conn;
    try {
        conn = platform::dialTCP(dialing.get_token(), host, portNum,
                                 {.TLS = tls, .ServerName = host, .TrustPEM = o.TrustPEM, .Deadline = deadline});
    } catch (const std::exception&) {
        netErr();
    }
    std::string key = util::base64Encode(randomBytes(16));
    conn->setDeadline(deadline);
    // Another thread ends a handshake whose context stops while it waits.
    Latch finished;
    std::thread watch([&] {
        while (!finished.waitFor(kPollSlice))
            if (dialing.stop_requested()) {
                conn->close();
                return;
            }
    });
    struct Join {
        Latch& f;
        std::thread& t;
        ~Join() {
            f.set();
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
        if (dialing.stop_requested()) throw CanceledError();
        netErr();
    }
    if (a.status == 101) {
        if (util::asciiLower(a.header("upgrade")) != "websocket" || a.header("sec-websocket-accept") != WebSocketAccept(key))
            throw Error("the server did not accept the WebSocket handshake");
        conn->setDeadline(std::nullopt);
        return std::make_unique<wsConn>(std::move(conn), r.rest(), ctx);
    }
    // An error answer: at most 4 KiB of its body, as far as it can be read.
    std::string body = r.rest();
    size_t want = kReadBuffer;
    if (auto cl = a.header("content-length"); !cl.empty()) {
        if (const std::optional<uint64_t> n = util::decimalInteger<uint64_t>(util::trimSpace(cl)))
            want = static_cast<size_t>(std::min<uint64_t>(want, *n));
    }
    try {
        while (body.size() < want && r.fill()) body = r.rest();
    } catch (const std::exception&) {
    }
    if (body.size() > want) body.resize(want);
    throw parseAPIError(a.status, "GET", u.Path, body);
}

}  // namespace zelk::api
