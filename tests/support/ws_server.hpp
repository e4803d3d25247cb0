// A real WebSocket server on 127.0.0.1 for tests, plain or TLS, whose scripted peer reads and
// writes raw bytes: the handshake answer, server frames of any shape (masked or not,
// fragmented, any length form), client frames as they arrived, and an abrupt end.
//
//   test::WSServer srv([](test::WSPeer& p) {
//       p.readRequest();
//       p.accept();
//       p.send(1, R"({"type":"start"})");
//       auto f = p.readFrame();   // the client's next frame, unmasked
//   });
//   dialWebSocket(ctx, srv.URL("/x?token=t"), "ua", "");
//
// Only on Linux: the tests that use it skip elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::test {

struct WSClientFrame {
    bool Fin = false;
    bool Masked = false;
    int Opcode = 0;
    std::string Payload;
    size_t HeaderLen = 0;  // the bytes before the payload: length form and key
};

class WSPeer {
public:
    struct Impl;
    explicit WSPeer(std::unique_ptr<Impl> impl);
    ~WSPeer();

    // Reads the upgrade request; its request line and headers are kept.
    void readRequest();
    const std::string& RequestLine() const;
    const std::vector<std::pair<std::string, std::string>>& Headers() const;
    std::string Header(const std::string& name) const;  // any case; "" when absent
    // Answers 101 with the right accept value for the request's key.
    void accept();
    void sendRaw(std::string_view bytes);
    void send(int opcode, std::string_view payload, bool fin = true, bool masked = false);
    // The client's next frame; none at the end of the stream.
    std::optional<WSClientFrame> readFrame();
    // The payload of the client's next data frame (pings, pongs and close skipped); none at the end.
    std::optional<std::string> readText();
    // Reads raw bytes until the end of the stream, keeping none; returns how many came.
    int64_t drain();
    // Ends the connection without a close frame.
    void close();

private:
    std::unique_ptr<Impl> impl_;
};

// A server frame: FIN as given, the length in the shortest form, masked with a fixed key when asked.
std::string wsFrame(int opcode, std::string_view payload, bool fin = true, bool masked = false);

class WSServer {
public:
    enum class Mode { Plain, TLS, UntrustedTLS };
    // Each accepted connection runs the script on a thread of its own.
    explicit WSServer(std::function<void(WSPeer&)> script, Mode mode = Mode::Plain);
    ~WSServer();
    WSServer(const WSServer&) = delete;
    WSServer& operator=(const WSServer&) = delete;

    int Port() const;
    // ws://127.0.0.1:PORT (wss://localhost:PORT for TLS) followed by the path.
    std::string URL(const std::string& path) const;
    // The certificate of the authority that signed the server's certificate (for "localhost"
    // only); under UntrustedTLS the server's certificate is signed by another one.
    std::string CAPem() const;
    int Connections() const;
    // Resets every connection at once, as a peer that vanishes does: the client's reads and
    // blocked writes fail. For tests that must end even when the client hangs.
    void reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::test
