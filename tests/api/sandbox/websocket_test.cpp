// The WebSocket client against a real server on loopback whose peer sends raw bytes.
#include "api/sandbox/websocket.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "platform/net.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "support/ws_server.hpp"
#include "util/base64.hpp"

namespace zelk::api {
namespace {

#ifdef _WIN32
// GTEST_SKIP returns from the function it stands in, so the macro has to be used directly in the
// test body and before anything that starts the server.
#define ZELK_NEEDS_WS_SERVER() GTEST_SKIP() << "the test WebSocket server runs on Linux only"
#else
#define ZELK_NEEDS_WS_SERVER()
#endif

using test::WSPeer;
using test::WSServer;

// The 16 MiB limit for one message, which the read cases meet exactly and exceed by one byte.
constexpr uint64_t kLimit = 16u << 20;

// True just when the call throws the error for a closed connection. Another error and no error
// both give false, so a test on it cannot pass by accident.
template <class F>
bool closedError(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return is(e, platform::ErrNetClosed);
    }
    return false;
}

// Trusts the certificate authority of the test server, so the same helper serves plain and TLS
// servers. The stop token ends the connection from outside, and by default it never fires.
std::unique_ptr<wsConn> dial(const WSServer& s, std::stop_token ctx = {}, const std::string& path = "/x") {
    return dialWebSocket(ctx, s.URL(path), "zelk-test", "http://console", {.TrustPEM = s.CAPem()});
}

TEST(WebSocketTest, AddressRules) {
    Client plain = New({.APIURL = "http://api.test:8080/api"});
    Client tls = New({.APIURL = "https://api.test/api"});
    // The path of the socket replaces the path of the API, so "/api" is gone, while host and port
    // stay. The escaped token must pass unchanged, as decoding %2B would alter it.
    EXPECT_EQ(webSocketURL(plain, "/ws/shell?token=a%2Bb"), "ws://api.test:8080/ws/shell?token=a%2Bb");
    EXPECT_EQ(webSocketURL(plain, "ws/x"), "ws://api.test:8080/ws/x");
    // The scheme follows that of the API, https giving wss, and an empty path becomes "/".
    EXPECT_EQ(webSocketURL(tls, ""), "wss://api.test/");
    // A full address is taken as it is, even with another host.
    EXPECT_EQ(webSocketURL(tls, "wss://other:1/y?t=1"), "wss://other:1/y?t=1");
    // The whole query is hidden and not just the token, as these addresses end up in error texts.
    EXPECT_EQ(redactQuery("wss://h/p?token=secret&x=1"), "wss://h/p?[redacted]");
    EXPECT_EQ(redactQuery("wss://h/p"), "wss://h/p");
    // The value of RFC 6455's own example.
    EXPECT_EQ(WebSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // An https API never hands its token to an unencrypted socket.
    EXPECT_EQ(test::errorText([&] { sessionAddress(tls, "ws://api.test/ws?token=t", ""); }),
              "refusing the WebSocket address ws://api.test/ws?[redacted]: the API is reached over https, "
              "and an unencrypted session would carry its one-time token and all input in clear");
    // With no full address the path is joined to the address of the API. Plain ws is accepted here
    // because the API itself is reached over http.
    EXPECT_EQ(sessionAddress(plain, "", "/ws?token=t"), "ws://api.test:8080/ws?token=t");
    EXPECT_EQ(test::errorText([] { dialWebSocket({}, "http://h/x?token=t", "", ""); }),
              "invalid WebSocket URL http://h/x?[redacted]: scheme must be ws or wss");
}

TEST(WebSocketTest, HandshakeRequestAndFrameLengthForms) {
    ZELK_NEEDS_WS_SERVER();
    // The handler runs beside the test, so what it sees comes back through promises, and get()
    // waits until it is there.
    std::promise<std::vector<test::WSClientFrame>> got;
    std::promise<std::pair<std::string, std::vector<std::string>>> request;
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        std::vector<std::string> names;
        for (const auto& [k, v] : p.Headers()) names.push_back(k);
        // The request is handed over before the answer is sent, so it can be checked even if the
        // upgrade goes wrong.
        request.set_value({p.RequestLine(), names});
        p.accept();
        std::vector<test::WSClientFrame> frames;
        for (int i = 0; i < 4; i++) frames.push_back(*p.readFrame());
        got.set_value(frames);
    });
    auto c = dial(srv, {}, "/ws/sandbox-exec?token=a%2Fb");
    auto [line, names] = request.get_future().get();
    EXPECT_EQ(line, "GET /ws/sandbox-exec?token=a%2Fb HTTP/1.1");
    // Both the set of header names and their order are fixed by this comparison.
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "User-Agent", "Connection", "Origin", "Sec-WebSocket-Key",
                                               "Sec-WebSocket-Version", "Upgrade"}));
    // The sizes sit on both sides of the borders between the length forms: 125 is the last that
    // fits the short form, 126 and 65535 are the ends of the 16-bit form, and 65536 is the first
    // that needs 64 bits.
    const std::vector<size_t> sizes = {125, 126, 65535, 65536};
    for (size_t n : sizes) c->writeFrame(1, std::string(n, 'x'));
    auto frames = got.get_future().get();
    // Two bytes of head plus 0, 2 or 8 bytes of extended length, and 4 bytes of masking key. For
    // 65536 bytes that makes 2 + 8 + 4 = 14.
    const std::vector<size_t> headers = {2 + 4, 4 + 4, 4 + 4, 10 + 4};
    for (size_t i = 0; i < sizes.size(); i++) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_TRUE(frames[i].Fin);
        EXPECT_TRUE(frames[i].Masked);
        EXPECT_EQ(frames[i].HeaderLen, headers[i]);
        EXPECT_EQ(frames[i].Payload, std::string(sizes[i], 'x'));
    }
}

// A text frame is UTF-8 or is not sent; a binary frame carries any bytes.
TEST(WebSocketTest, TextFramesAreUTF8) {
    ZELK_NEEDS_WS_SERVER();
    std::promise<std::vector<test::WSClientFrame>> got;
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        std::vector<test::WSClientFrame> frames;
        // Two frames are awaited for three writes: the refused text must not reach the wire, so
        // the binary frame is the first to arrive.
        for (int i = 0; i < 2; i++) frames.push_back(*p.readFrame());
        got.set_value(frames);
    });
    auto c = dial(srv);
    // The nine characters before the value and the "a" take offsets 0 to 9, which puts the bad
    // byte at 10. The literal is split after \xE9 because the "b" would otherwise be read as part
    // of the hex escape.
    EXPECT_EQ(test::errorText([&] { c->writeFrame(1, "{\"data\":\"a\xE9" "b\"}"); }),
              "a WebSocket text frame is not UTF-8 text: byte 0xe9 at offset 10");
    c->writeFrame(2, "a\xE9" "b");
    // Two bytes that form one valid character must pass, so the check cannot simply refuse bytes
    // above 0x7f.
    c->writeFrame(1, "caf\xC3\xA9");
    auto frames = got.get_future().get();
    EXPECT_EQ(frames[0].Payload, "a\xE9" "b");
    EXPECT_EQ(frames[1].Payload, "caf\xC3\xA9");
}

// A Base64 frame carries the bytes a plain frame of the joined text would: every remainder of
// three, a key starting at each of its four bytes after the head, every length form, short
// frames where long ones stood in the same buffer, and two frames in one write.
TEST(WebSocketTest, Base64TextFramesMatchPlainOnes) {
    ZELK_NEEDS_WS_SERVER();
    struct Case {
        std::string head;
        size_t n;
    };
    // The payload is head, Base64 and tail. With the 9-byte head and the 17-byte tail, 0 bytes of
    // data give 26, 32768 give 9 + 43692 + 17 = 43718 and 70000 give 93362, one for each length
    // form. The long first case leaves old bytes in the buffer for the short ones after it.
    const std::vector<Case> cases = {
        {R"({"data":")", 32768}, {R"({"data":")", 0}, {R"({"data":")", 1}, {R"({"data":")", 2},
        {R"({"data":")", 3}, {R"({"data":")", 7}, {R"({"data":")", 8}, {R"({"data":")", 9},
        {R"({"data":")", 14}, {R"({"data":")", 70000}, {"", 13}, {"a", 13}, {"ab", 16}, {"abc", 17},
        {R"({"data":")", 4464}, {R"({"data":")", 28}, {R"({"data":")", 29}, {R"({"data":")", 40},
        {R"({"data":")", 53},
    };
    const std::string tail = R"(","type":"stdin"})";
    std::promise<std::vector<test::WSClientFrame>> got;
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        std::vector<test::WSClientFrame> frames;
        for (size_t i = 0; i < cases.size(); i++) frames.push_back(*p.readFrame());
        got.set_value(frames);
    });
    auto c = dial(srv);
    std::vector<std::string> want;
    std::string buf;  // reused, as the stdin task does
    size_t end = 0;
    // A fixed start value gives the same bytes on each run, so a failure can be repeated. The
    // unsigned arithmetic wraps around by definition.
    uint32_t x = 12345;
    for (size_t i = 0; i < cases.size(); i++) {
        std::string data(cases[i].n, '\0');
        for (char& b : data) {
            x = x * 1103515245 + 12345;
            b = static_cast<char>(x >> 16);
        }
        // Frames go out in pairs: the second is built after the first.
        end = buildBase64Text(buf, i % 2 ? end : 0, cases[i].head, data, tail);
        // Just the bytes up to the end are sent, as the reused buffer may be longer than that.
        // There are 19 cases, so the last one has no partner and goes out alone.
        if (i % 2 || i + 1 == cases.size()) c->writeBuilt(std::string_view(buf.data(), end));
        // The expected text comes from the ordinary encoder, so the combined encoding and masking
        // is checked against a separate path.
        want.push_back(cases[i].head + util::base64Encode(data) + tail);
    }
    auto frames = got.get_future().get();
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(std::to_string(cases[i].n) + " bytes after " + cases[i].head);
        EXPECT_TRUE(frames[i].Fin);
        EXPECT_EQ(frames[i].Opcode, 1);
        EXPECT_TRUE(frames[i].Masked);
        EXPECT_EQ(frames[i].Payload, want[i]);
    }
}

// What the client reads when the server sends these bytes after its answer.
struct ReadCase {
    const char* name;
    std::string bytes;
    std::string want;      // the message, when no error
    std::string wantErr;   // the error text; "EOF" for the end of the stream
};

TEST(WebSocketTest, ReadingMessages) {
    ZELK_NEEDS_WS_SERVER();
    using test::wsFrame;
    std::string big(70000, 'b');
    // Half the limit, so two fragments reach it exactly and one byte more exceeds it. Neither
    // fragment is too long on its own, which shows that the limit holds for the joined message.
    std::string half(kLimit / 2, 'h');
    // The two oversized frames consist of a header alone: 0x01000001 is 16777217, one above the
    // limit. They must be refused from the length, before any payload is awaited or memory for it
    // is taken. Literals with zero bytes are given their length, as they would end at the first
    // zero otherwise.
    const std::vector<ReadCase> cases = {
        {"unmasked", wsFrame(1, "hello"), "hello", ""},
        {"masked", wsFrame(1, "hello", true, true), "hello", ""},
        {"binary", wsFrame(2, "\x01\x02"), "\x01\x02", ""},
        {"64-bit length", wsFrame(1, big), big, ""},
        {"empty message", wsFrame(1, ""), "", ""},
        {"pong skipped", wsFrame(10, "p") + wsFrame(1, "after"), "after", ""},
        {"fragments joined", wsFrame(1, "ab", false) + wsFrame(0, "cd", false) + wsFrame(0, "ef"), "abcdef", ""},
        {"exactly the limit", wsFrame(1, half, false) + wsFrame(0, half), half + half, ""},
        {"joined above the limit", wsFrame(1, half, false) + wsFrame(0, half + "x"), "",
         "WebSocket message exceeds the limit"},
        {"frame above the limit",
         std::string("\x81\x7f\x00\x00\x00\x00\x01\x00\x00\x01", 10), "",
         "WebSocket frame of 16777217 bytes exceeds the limit"},
        {"top bit of a 64-bit length", std::string("\x81\x7f\x80\x00\x00\x00\x00\x00\x00\x00", 10), "",
         "WebSocket frame of 9223372036854775808 bytes exceeds the limit"},
        {"reserved opcode", wsFrame(3, "x"), "", "unknown WebSocket opcode 3"},
        {"continuation without message", wsFrame(0, "x"), "", "WebSocket continuation frame without a message"},
        {"message inside message", wsFrame(1, "a", false) + wsFrame(1, "b"), "",
         "WebSocket message started inside another message"},
        {"end in the middle of a frame", std::string("\x81\x05he", 4), "", "EOF"},
        {"end at a frame boundary", "", "", "EOF"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        WSServer srv([&](WSPeer& p) {
            p.readRequest();
            p.accept();
            p.sendRaw(tc.bytes);
            // The server hangs up without a close frame, so a client that still waits for bytes
            // sees the end of the stream.
            p.close();
        });
        auto c = dial(srv);
        // The default text cannot be mistaken for a real error, so a read that wrongly succeeds
        // shows up as a mismatch.
        std::string got, err = "(no error)";
        try {
            got = c->readText();
        } catch (const std::exception& e) {
            err = e.what();
        }
        EXPECT_EQ(err, tc.wantErr.empty() ? "(no error)" : tc.wantErr);
        if (tc.wantErr.empty()) {
            // Compared as a truth value with just the size printed, as EXPECT_EQ would dump up to
            // 16 MiB into the log on a failure.
            EXPECT_TRUE(got == tc.want) << got.size() << " bytes";
        }
    }
}

// A stream reads every message into the connection's one buffer: each message comes back whole
// and alone whether it is longer or shorter than the one before, masked or not, or joined.
TEST(WebSocketTest, MessagesOfChangingSizesThroughOneBuffer) {
    ZELK_NEEDS_WS_SERVER();
    std::string big(70000, 'b'), mid(5000, 'm');
    // A digit at every 97th byte makes a shifted or wrongly unmasked part visible, which a run of
    // equal letters would hide.
    for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('0' + i % 10);
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        // Seven frames that make six messages: the "xy" frame is not final and is joined with the
        // one after it. They go out in one write, so the client may receive the start of the next
        // message together with the end of the last.
        p.sendRaw(test::wsFrame(1, mid) + test::wsFrame(1, "abc") + test::wsFrame(1, big, true, true) +
                  test::wsFrame(1, "") + test::wsFrame(2, "xy", false) + test::wsFrame(0, mid) + test::wsFrame(1, mid));
        // Waits for the client, so the connection is not closed while the messages are still being
        // read.
        p.readFrame();
    });
    auto c = dial(srv);
    for (const std::string& want : {mid, std::string("abc"), big, std::string(), "xy" + mid, mid}) {
        // The view points into the buffer of the connection and holds until the next read, so it
        // is compared at once and not kept.
        std::string_view got = c->readMessage();
        EXPECT_TRUE(got == want) << got.size() << " bytes, " << want.size() << " wanted";
    }
}

TEST(WebSocketTest, PingInsideAFragmentedMessageAndCloseFromTheServer) {
    ZELK_NEEDS_WS_SERVER();
    std::promise<std::vector<test::WSClientFrame>> replies;
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        // Control frames may stand between the fragments of a message. The ping has to be answered
        // without ending or spoiling the "ab" that is already collected.
        p.sendRaw(test::wsFrame(1, "ab", false) + test::wsFrame(9, "ping-1") + test::wsFrame(0, "cd"));
        // The first frame from the client must be the pong; the close frame is sent after it has
        // arrived, which fixes the order of the replies.
        std::vector<test::WSClientFrame> fs{*p.readFrame()};
        p.send(8, std::string("\x03\xe9", 2));  // 1001
        fs.push_back(*p.readFrame());
        auto more = p.readFrame();  // the socket is closed after the one close frame
        EXPECT_FALSE(more.has_value());
        replies.set_value(fs);
    });
    auto c = dial(srv);
    EXPECT_EQ(c->readText(), "abcd");
    // The message was read, but no close frame has been handled yet, so there is no code.
    EXPECT_FALSE(c->peerClose().has_value());
    // A close from the server ends the reading like the end of the stream; the code is what tells
    // the two apart.
    EXPECT_EQ(test::errorText([&] { c->readText(); }), "EOF");
    EXPECT_EQ(c->peerClose(), 1001);
    c->close();  // sends nothing more
    auto fs = replies.get_future().get();
    EXPECT_EQ(fs[0].Opcode, 10);
    EXPECT_EQ(fs[0].Payload, "ping-1");
    EXPECT_EQ(fs[1].Opcode, 8);
    // 0x03e8 is 1000: the client answers with the code for a normal end and does not repeat the
    // 1001 it was sent.
    EXPECT_EQ(fs[1].Payload, std::string("\x03\xe8", 2));
    // The close has been sent, so a later write must fail with the error for a closed connection.
    EXPECT_TRUE(closedError([&] { c->writeFrame(1, "late"); }));
}

TEST(WebSocketTest, ABlockedReadEndsWhenTheContextEnds) {
    ZELK_NEEDS_WS_SERVER();
    std::promise<bool> sawClose;
    WSServer srv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        auto f = p.readFrame();
        // The frame may be missing if the connection just breaks, so it is tested first. The
        // opcode 8 proves that the client says goodbye on a stop.
        sawClose.set_value(f && f->Opcode == 8);
    });
    std::stop_source src;
    auto c = dial(srv, src.get_token());
    // The stop comes from another thread because the test itself is blocked in the read. The 100ms
    // give that read time to start.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        src.request_stop();
    });
    // The peer sends nothing until the client closes: only the stop can end the read.
    EXPECT_EQ(test::errorText([&] { c->readText(); }), "EOF");
    // Shows that the read ended after the stop was asked for, and not before it for some other
    // reason.
    EXPECT_TRUE(src.stop_requested());
    // A std::thread that is still joinable when destroyed ends the whole program, so it is joined
    // before the test can leave.
    stopper.join();
    EXPECT_TRUE(sawClose.get_future().get());
    // The close came from the client, so there is no code from the server to report.
    EXPECT_FALSE(c->peerClose().has_value());
}

struct HandshakeCase {
    const char* name;
    std::string answer;  // "%ACCEPT%" stands for the right accept value
    std::string wantErr;
};

// The header value "WebSocket" has to match in any case, while the accept value must match exactly
// and a missing Upgrade header is refused even if the accept value is right.
TEST(WebSocketTest, HandshakeAnswers) {
    ZELK_NEEDS_WS_SERVER();
    const std::vector<HandshakeCase> cases = {
        {"upgrade in other case", "HTTP/1.1 101 OK\r\nUpgrade: WebSocket\r\nSec-WebSocket-Accept: %ACCEPT%\r\n\r\n",
         "(no error)"},
        {"accept off by one character", "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: %BAD%\r\n\r\n",
         "the server did not accept the WebSocket handshake"},
        {"no upgrade header", "HTTP/1.1 101 OK\r\nSec-WebSocket-Accept: %ACCEPT%\r\n\r\n",
         "the server did not accept the WebSocket handshake"},
        // A status is its three digits, not the number a prefix of them spells.
        {"status with a letter", "HTTP/1.1 10x OK\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: %ACCEPT%\r\n\r\n",
         "GET ws://127.0.0.1:%PORT%/x: malformed HTTP status code \"10x\""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        WSServer srv([&](WSPeer& p) {
            p.readRequest();
            // The right value depends on the random key of the request, so it is computed here and
            // put in place of the marker.
            std::string a = tc.answer, acc = WebSocketAccept(p.Header("Sec-WebSocket-Key"));
            std::string bad = acc;
            // Picks a letter that differs from the one there, so the bad value is wrong in exactly
            // one place whatever the key was.
            bad[0] = bad[0] == 'A' ? 'B' : 'A';
            // The number is the length of the marker, 8 for %ACCEPT% and 5 for %BAD%. An answer
            // without the marker is left as it is.
            if (auto at = a.find("%ACCEPT%"); at != std::string::npos) a.replace(at, 8, acc);
            if (auto at = a.find("%BAD%"); at != std::string::npos) a.replace(at, 5, bad);
            p.sendRaw(a);
            // Holds the connection open until the client gives up, so the error comes from the
            // answer and not from a lost connection.
            p.readFrame();
        });
        std::string want = tc.wantErr;
        // The port is known once the server runs, so it is filled into the expected text
        // afterwards.
        if (auto at = want.find("%PORT%"); at != std::string::npos) want.replace(at, 6, std::to_string(srv.Port()));
        EXPECT_EQ(test::errorText([&] { dial(srv); }), want);
    }
}

// An answer other than 101 is read as a normal API response, so callers can handle an expired
// session by its status and message like on any other request.
TEST(WebSocketTest, RefusedUpgradeIsAnAPIError) {
    ZELK_NEEDS_WS_SERVER();
    WSServer srv([](WSPeer& p) {
        p.readRequest();
        std::string body = R"({"message":"session expired"})";
        p.sendRaw("HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
        p.readFrame();
    });
    try {
        dial(srv, {}, "/ws/shell?token=t");
        FAIL() << "no error";
    } catch (const APIError& e) {
        EXPECT_EQ(e.StatusCode, 403);
        EXPECT_EQ(e.Method, "GET");
        // The path in the error comes without its query, which carries the token.
        EXPECT_EQ(e.Path, "/ws/shell");
        EXPECT_EQ(e.Message, "session expired");
    }
}

TEST(WebSocketTest, TLSVerifiesTheServer) {
    ZELK_NEEDS_WS_SERVER();
    auto echo = [](WSPeer& p) {
        p.readRequest();
        p.accept();
        // Sends back one text message and then waits for the next frame, so the server does not
        // hang up before the client has read the reply.
        if (auto t = p.readText()) p.send(1, *t);
        p.readFrame();
    };
    {
        WSServer srv(echo, WSServer::Mode::TLS);
        auto c = dial(srv);
        c->writeFrame(1, "over tls");
        EXPECT_EQ(c->readText(), "over tls");
    }
    // Returns the text of a network error. Another exception gets a prefix, so a failure of the
    // wrong type cannot match the expected start, and success gives a text that matches neither
    // check.
    auto refused = [](const std::string& address, const std::string& trust) {
        try {
            dialWebSocket({}, address, "", "", {.TrustPEM = trust});
        } catch (const NetworkError& e) {
            return std::string(e.what());
        } catch (const std::exception& e) {
            return "not a network error: " + std::string(e.what());
        }
        return std::string("(no error)");
    };
    {
        // The certificate names localhost, not the address.
        WSServer srv(echo, WSServer::Mode::TLS);
        // The authority is trusted here, so the address alone must make the verification fail. A
        // check of the chain without the host name would let this connection through.
        std::string err = refused("wss://127.0.0.1:" + std::to_string(srv.Port()) + "/x?token=t", srv.CAPem());
        EXPECT_NE(err.find("GET wss://127.0.0.1:" + std::to_string(srv.Port()) + "/x?[redacted]: tls handshake"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("certificate verify failed"), std::string::npos) << err;
    }
    {
        // Trust in the authority of the server is passed as before and the address is the usual
        // one, so it is the certificate itself that must be refused.
        WSServer srv(echo, WSServer::Mode::UntrustedTLS);
        std::string err = refused(srv.URL("/x"), srv.CAPem());
        EXPECT_NE(err.find("certificate verify failed"), std::string::npos) << err;
    }
}

TEST(WebSocketTest, ConnectionFailureIsANetworkError) {
    std::string err;
    try {
        // No server is needed here, as nothing listens on the port, so this test runs on all
        // platforms.
        dialWebSocket({}, "ws://127.0.0.1:" + std::to_string(test::closedPort()) + "/x?token=t", "", "");
    } catch (const NetworkError& e) {
        err = e.what();
    }
    EXPECT_EQ(err.rfind("GET ws://127.0.0.1:", 0), 0u) << err;
    // The port differs between runs, so the text before it and the text after it are checked
    // separately. The token must be hidden here as well.
    EXPECT_NE(err.find("/x?[redacted]: dial tcp"), std::string::npos) << err;
}

}  // namespace
}  // namespace zelk::api
