// The program's own WebSocket client (the client side of RFC 6455) for the interactive
// sandbox sessions: the address rules, the upgrade handshake, and frames and messages on the
// open connection. No extensions, no subprotocols, no proxy; every message goes out as one
// masked frame, and what arrives is held in memory up to 16 MiB.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "util/errors.hpp"
#include "util/latch.hpp"

namespace zelk::platform {
class NetConn;
}

namespace zelk::api {

class Client;

// The end of the stream: the server closed the session (a close frame), the connection ended,
// or this side closed it.
inline const Sentinel ErrWSEnd{"EOF"};

inline constexpr uint64_t kWSMaxPayload = 16u << 20;  // one frame, and one joined message

using util::Latch;

struct WSFrame {
    bool Fin = false;
    int Opcode = 0;
    std::string Payload{};
};

// One open WebSocket connection. One thread reads; any number may write (each frame is one
// write under the write lock). A task closes the connection when the dial context ends.
class wsConn {
public:
    wsConn(std::unique_ptr<platform::NetConn> conn, std::string buffered, std::stop_token ctx);
    ~wsConn();
    wsConn(const wsConn&) = delete;
    wsConn& operator=(const wsConn&) = delete;

    // Writes one complete frame. After close only a close frame is written; anything else
    // throws SentinelError(platform::ErrNetClosed).
    void writeFrame(int opcode, std::string_view payload);
    // Writes whole frames made by buildBase64Text (one, or several one after the other) in one
    // write under the write lock; the same errors as writeFrame.
    void writeBuilt(std::string_view frames);
    // Reads one frame (unmasking a masked one); read failures pass unchanged, the end of the
    // stream as ErrWSEnd.
    WSFrame readFrame();
    // Reads one whole data message: pings answered, pongs skipped, fragments joined, a close
    // frame answered. The end of the stream throws SentinelError(ErrWSEnd).
    std::string readText();
    // The same, held in the connection's own buffer until the next read: a busy stream reads
    // every message into the same memory.
    std::string_view readMessage();
    // Sends a close frame with code 1000 (once) and closes the socket. Any thread, any number
    // of times. It never waits long for a write: one that a peer reading nothing holds up is
    // ended by shutting the socket down under it.
    void close();
    // Whether the server sent a close frame, and its status code (0 when it carried none).
    std::optional<int> peerClose() const;

private:
    void readExact(char* p, size_t n);
    // Reads one frame's header, and its payload into `payload` (its memory reused).
    void readFrameInto(WSFrame& f);
    std::unique_ptr<platform::NetConn> conn_;
    std::string wbuf_;  // the frame being written, under wmu_; its memory kept between frames
    std::string buf_;  // bytes read past the handshake answer, then the 4 KiB read buffer
    size_t pos_ = 0;
    WSFrame frame_;    // the frame being read, its payload's memory kept between frames
    std::string msg_;  // a message joined from fragments
    std::timed_mutex wmu_;
    bool closed_ = false;  // under wmu_
    std::atomic<bool> closing_{false};  // set by the first close, before it waits for wmu_
    std::atomic<int> peerClose_{-1};
    Latch done_;
    std::thread closer_;
};

// Builds one masked text frame (a fresh key) in `frames` at offset `at`, growing the buffer
// only when it is too short, and returns where the frame ends. The payload is head, then
// `data` in standard Base64, then tail, as writeFrame(1, head + base64(data) + tail) would send
// it, but encoded and masked in one pass; frames built one after another go out in one
// writeBuilt.
size_t buildBase64Text(std::string& frames, size_t at, std::string_view head, std::string_view data,
                       std::string_view tail);

// The WebSocket address of a session address: ws:// and wss:// addresses as they are, a path
// on the API's host otherwise (ws for an http API, wss for anything else).
std::string webSocketURL(const Client& c, const std::string& address);
// The address with everything from the first "?" shown as "?[redacted]".
std::string redactQuery(const std::string& url);
// The Sec-WebSocket-Accept value expected for a key.
std::string WebSocketAccept(const std::string& key);

struct WSDialOptions {
    // Certificates (PEM) to trust in place of the system's store; for tests with their own
    // certificate authority. Certificates are verified either way.
    std::string TrustPEM{};
    // Ends the dial, but not the connection once open, when it stops: Ctrl+C for a session
    // whose connection has a life of its own.
    std::stop_token Abort{};
};

// Connects and runs the upgrade handshake within 30 seconds (or ctx's end). Throws
// NetworkError for connection failures, APIError for an answer other than 101, and Error for
// a bad address or a refused handshake.
std::unique_ptr<wsConn> dialWebSocket(std::stop_token ctx, const std::string& address,
                                      const std::string& userAgent, const std::string& origin,
                                      const WSDialOptions& o = {});

// The address a session dials: the session's absolute address, else the one made of its
// path. An unencrypted ws:// address is refused for an API reached over https: it would carry
// the session's one-time token and every keystroke in clear.
std::string sessionAddress(const Client& c, const std::string& websocketURL, const std::string& url);
// Dials a session's address with the client's user agent and the console as origin; under
// --debug it first traces "> WebSocket ADDRESS (KIND session)" with the query redacted.
std::unique_ptr<wsConn> dialSession(const Client& c, std::stop_token ctx, const std::string& websocketURL,
                                    const std::string& url, const std::string& kind, std::stop_token abort = {});

}  // namespace zelk::api
