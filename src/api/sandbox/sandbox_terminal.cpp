/*
 * Opens interactive shells in two steps: a POST yields a session, and dialing the session's
 * WebSocket address yields the object that exchanges messages. Both open calls end in
 * finishSession, which fills in the address that the dial uses. After that, typed bytes and window
 * sizes go out as JSON text frames, and reading skips messages until one decodes. Terminal bytes
 * travel as Base64 in both directions, because JSON text cannot carry arbitrary bytes.
 */
#include "api/sandbox/sandbox_terminal.hpp"

#include <ostream>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/json_parse.hpp"
#include "api/sandbox/websocket.hpp"
#include "api/url.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"

namespace zelk::api {

// finishSession overwrites WebSocketURL, so a websocket_url in the answer does not decide where
// the dial goes.
ZELK_RECORD_DEFINE(SandboxTerminalSession, F("session_id", &SandboxTerminalSession::SessionID),
                   F("url", &SandboxTerminalSession::URL),
                   F("websocket_url", &SandboxTerminalSession::WebSocketURL))

namespace {

// A message as it arrives, with the output still in Base64; Next copies it into a TerminalFrame
// with the bytes decoded.
struct WireTerminalFrame {
    // Optional so that a message without output differs from one whose output is empty.
    std::optional<std::string> Output;
    std::string Status;
    bool Connected = false;
    std::string Pod;
    std::string Error;
};
// Next takes its list of wanted members from this table. A member added here is parsed at once,
// but reaches callers only when Next copies it too.
ZELK_RECORD_DEFINE(WireTerminalFrame, F("output", &WireTerminalFrame::Output),
                   F("status", &WireTerminalFrame::Status), F("connected", &WireTerminalFrame::Connected),
                   F("pod", &WireTerminalFrame::Pod), F("error", &WireTerminalFrame::Error))

Json sizeBody(int64_t cols, int64_t rows) {
    // Starts as an object so that two unset sizes send {} and not null; 80 and 0 send {"cols":80}.
    Json b = Json::object();
    if (cols > 0) b["cols"] = cols;
    if (rows > 0) b["rows"] = rows;
    return b;
}

void finishSession(const Client& c, SandboxTerminalSession& s) {
    // A session id alone is enough: "abc" with no URL gives /ws/shell?token=abc. This must come
    // first, as the WebSocket address is derived from the URL.
    if (s.URL.empty() && !s.SessionID.empty()) s.URL = "/ws/shell?token=" + QueryEscape(s.SessionID);
    s.WebSocketURL = webSocketURL(c, s.URL);
}

}  // namespace

SandboxTerminalSession OpenSandboxTerminal(const Client& c, std::stop_token ctx, const std::string& id,
                                           int64_t cols, int64_t rows) {
    Json answer;
    c.do_(ctx, {.Method = "POST", .Path = "/sandboxes/" + segment(id) + "/terminal", .Body = sizeBody(cols, rows)},
          &answer);
    // decodeData takes text, so the parsed answer is encoded again; a null answer becomes an empty
    // text.
    auto s = decodeData<SandboxTerminalSession>(answer.is_null() ? std::string() : util::encodeJSON(answer), "the terminal session");
    finishSession(c, s);
    return s;
}

SandboxTerminalSession OpenDeploymentShell(const Client& c, std::stop_token ctx, const std::string& project,
                                           const std::string& deployment, int64_t cols, int64_t rows) {
    SandboxTerminalSession s;
    Json answer;
    std::string path = projectPath(project, "/deployments/" + segment(deployment) + "/exec");
    c.do_(ctx, {.Method = "POST", .Path = path, .Body = sizeBody(cols, rows)}, &answer);
    // A null answer leaves the session's fields empty; otherwise they are read from the top level
    // of the answer.
    if (!answer.is_null()) {
        try {
            answer.get_to(s);
        } catch (const std::exception&) {
            rethrowDecode("POST " + path);
        }
    }
    finishSession(c, s);
    return s;
}

std::unique_ptr<SandboxTerminal> DialSandboxTerminal(const Client& c, std::stop_token ctx,
                                                     const SandboxTerminalSession& s) {
    return std::make_unique<SandboxTerminal>(dialSession(c, ctx, s.WebSocketURL, s.URL, "terminal"));
}

SandboxTerminal::SandboxTerminal(std::unique_ptr<wsConn> w) : ws(std::move(w)) {}
// Defined here because the header only forward-declares wsConn, and unique_ptr needs the complete
// type to delete it.
SandboxTerminal::~SandboxTerminal() = default;

void SandboxTerminal::SendInput(std::string_view bytes) {
    // 1 is the WebSocket opcode for text. "hi" is sent as {"input":"aGk="}.
    ws->writeFrame(1, Json{{"input", util::base64Encode(bytes)}}.dump());
}

void SandboxTerminal::Resize(int64_t cols, int64_t rows) {
    // Unlike sizeBody, this sends both numbers as given, zero included: 80 and 24 give
    // {"resize":{"cols":80,"rows":24}}.
    ws->writeFrame(1, Json{{"resize", {{"cols", cols}, {"rows", rows}}}}.dump());
}

TerminalFrame SandboxTerminal::Next() {
    while (true) {
        // Stays outside the try below: a read failure must reach the caller, whereas caught there
        // it would make the loop read a finished connection again.
        std::string msg = ws->readText();
        // Fresh for each message, so one that fails halfway through decoding leaves nothing behind
        // for the next.
        WireTerminalFrame w;
        try {
            // Only the frame's own members are built: another one, however deep, is passed over.
            static const std::vector<std::string> wanted = rec::keys<WireTerminalFrame>();
            Json j = parseJSONMembers(msg, wanted);
            // Valid JSON of another kind, such as [1], is skipped like text that does not parse.
            if (!j.is_object()) continue;
            j.get_to(w);
        } catch (const std::exception&) {
            continue;
        }
        TerminalFrame f{.Status = w.Status, .Connected = w.Connected, .Pod = w.Pod, .Error = w.Error};
        if (w.Output) {
            try {
                f.Output = util::decodeBase64(*w.Output);
            } catch (const std::exception& e) {
                // Bad Base64 throws where a bad message is skipped, so lost output does not go
                // unnoticed. The message is already consumed, so another call reads the one after
                // it.
                std::throw_with_nested(zelk::Error(std::string("terminal output is not base64: ") + e.what()));
            }
        }
        return f;
    }
}

// The connection object is kept after closing, so peerClose can still be asked.
void SandboxTerminal::Close() { ws->close(); }
std::optional<int> SandboxTerminal::peerClose() const { return ws->peerClose(); }

}  // namespace zelk::api
