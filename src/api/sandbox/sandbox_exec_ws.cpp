#include "api/sandbox/sandbox_exec_ws.hpp"

#include <atomic>
#include <ostream>
#include <thread>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "api/sandbox/websocket.hpp"
#include "api/url.hpp"
#include "platform/net.hpp"
#include "util/base64.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(SandboxExecSession, F("token", &SandboxExecSession::Token),
                   F("url", &SandboxExecSession::URL), F("exec_id", &SandboxExecSession::ExecID),
                   F("expires_in", &SandboxExecSession::ExpiresIn), F("tty", &SandboxExecSession::TTY),
                   F("websocket_url", &SandboxExecSession::WebSocketURL))
ZELK_RECORD_DEFINE(TerminalSize, F("cols", &TerminalSize::Cols), F("rows", &TerminalSize::Rows))

namespace {

constexpr size_t kStdinPiece = 32 << 10;
constexpr size_t kStdinBatch = 8;  // stdin pieces read at once at most, their frames written together
constexpr auto kSlice = std::chrono::milliseconds(20);

struct WireFrame {
    std::string Type, ExecID, Data, Message;
    bool TTY = false, TimedOut = false, Killed = false;
    int64_t ExitCode = 0, DurationMS = 0;
};
ZELK_RECORD_DEFINE(WireFrame, F("type", &WireFrame::Type), F("exec_id", &WireFrame::ExecID),
                   F("tty", &WireFrame::TTY), F("data", &WireFrame::Data),
                   F("exit_code", &WireFrame::ExitCode), F("timed_out", &WireFrame::TimedOut),
                   F("duration_ms", &WireFrame::DurationMS), F("killed", &WireFrame::Killed),
                   F("message", &WireFrame::Message))

// Most messages of a busy command are output in the server's plain form: their Base64 is
// taken as it stands, so a fast stream does not wait on the JSON reader. The bytes are decoded
// into the frame's own Data, whose memory serves every message.
bool plainOutput(std::string_view m, SandboxExecFrame& f) {
    struct Shape {
        std::string_view type, typeFirst, typeLast;
    };
    static constexpr Shape kShapes[] = {
        {"stdout", R"({"type":"stdout","data":")", R"(","type":"stdout"})"},
        {"stderr", R"({"type":"stderr","data":")", R"(","type":"stderr"})"},
    };
    static constexpr std::string_view kDataFirst = R"({"data":")", kEnd = R"("})";
    for (const Shape& s : kShapes) {
        std::string_view data;
        if (m.size() >= s.typeFirst.size() + kEnd.size() && m.starts_with(s.typeFirst) && m.ends_with(kEnd)) {
            data = m.substr(s.typeFirst.size(), m.size() - s.typeFirst.size() - kEnd.size());
        } else if (m.size() >= kDataFirst.size() + s.typeLast.size() && m.starts_with(kDataFirst) &&
                   m.ends_with(s.typeLast)) {
            data = m.substr(kDataFirst.size(), m.size() - kDataFirst.size() - s.typeLast.size());
        } else {
            continue;
        }
        // A quote or backslash (another member, an escape) is no Base64 either: such a message
        // takes the slow path, which also reports bad data.
        try {
            util::decodeBase64Into(data, f.Data);
        } catch (const std::exception&) {
            return false;
        }
        f.Type = s.type;
        return true;
    }
    return false;
}

bool isEnd(const std::exception& e) { return is(e, ErrWSEnd) || is(e, platform::ErrNetClosed); }

}  // namespace

bool pumpPieces(const ReadSome& read, size_t piece, const std::function<void(std::string_view)>& send,
                const std::function<bool()>& stop) {
    std::string buf(piece, '\0');
    while (true) {
        size_t n = 0;
        bool ended = false;
        try {
            n = read(buf.data(), buf.size());
            ended = n == 0;
        } catch (const std::exception&) {
            ended = true;
        }
        if (n > 0) {
            try {
                send(std::string_view(buf.data(), n));
            } catch (const std::exception&) {
                return false;
            }
        }
        if (stop && stop()) return false;
        if (ended) return true;
    }
}

void SizeMailbox::put(TerminalSize s) {
    {
        std::lock_guard lk(mu_);
        slot_ = s;  // an unread size is replaced
    }
    cv_.notify_one();
}

std::optional<TerminalSize> SizeMailbox::take(const std::function<bool()>& stop) {
    std::unique_lock lk(mu_);
    while (true) {
        if (slot_) {
            auto s = *slot_;
            slot_.reset();
            return s;
        }
        if (closed_ || stop()) return std::nullopt;
        cv_.wait_for(lk, kSlice);
    }
}

void SizeMailbox::close() {
    {
        std::lock_guard lk(mu_);
        closed_ = true;
    }
    cv_.notify_all();
}

SandboxExecSocket::SandboxExecSocket(std::unique_ptr<wsConn> w) : ws(std::move(w)) {}
SandboxExecSocket::~SandboxExecSocket() = default;

void SandboxExecSocket::send(const Json& v) { ws->writeFrame(1, util::encodeJSON(v, {.escapeHTML = false})); }
size_t SandboxExecSocket::BuildStdin(std::string& frames, size_t at, std::string_view data) {
    // Written out, not through the JSON writer: Base64 needs no escapes, and input may be large.
    return buildBase64Text(frames, at, R"({"data":")", data, R"(","type":"stdin"})");
}
void SandboxExecSocket::WriteFrames(std::string_view frames) { ws->writeBuilt(frames); }
void SandboxExecSocket::CloseStdin() { send(Json{{"type", "stdin_close"}}); }
void SandboxExecSocket::Kill() { send(Json{{"type", "kill"}}); }
void SandboxExecSocket::Resize(int64_t cols, int64_t rows) {
    send(Json{{"type", "resize"}, {"cols", cols}, {"rows", rows}});
}
void SandboxExecSocket::Close() { ws->close(); }

SandboxExecFrame SandboxExecSocket::Next() {
    SandboxExecFrame f;
    Next(f);
    return f;
}

void SandboxExecSocket::Next(SandboxExecFrame& into) {
    while (true) {
        std::string_view msg = ws->readMessage();
        if (plainOutput(msg, into)) {
            into.ExecID.clear();
            into.Message.clear();
            into.TTY = into.TimedOut = into.Killed = false;
            into.ExitCode = into.DurationMS = 0;
            return;
        }
        WireFrame w;
        try {
            // Only the frame's own members are built: another one, however deep, is passed over.
            static const std::vector<std::string> wanted = rec::keys<WireFrame>();
            parseJSONMembers(msg, wanted).get_to(w);
        } catch (const std::exception&) {
            continue;
        }
        if (w.Type.empty()) continue;
        SandboxExecFrame f{.Type = w.Type, .ExecID = w.ExecID, .TTY = w.TTY, .ExitCode = w.ExitCode,
                           .TimedOut = w.TimedOut, .DurationMS = w.DurationMS, .Killed = w.Killed,
                           .Message = w.Message};
        if (f.Type == "stdout" || f.Type == "stderr") {
            try {
                f.Data = util::decodeBase64(w.Data);
            } catch (const std::exception& e) {
                std::throw_with_nested(Error(f.Type + " frame is not base64: " + e.what()));
            }
        }
        into = std::move(f);
        return;
    }
}

SandboxExecSession OpenSandboxExecSocket(const Client& c, std::stop_token ctx, const std::string& id,
                                         SandboxExecInput in) {
    in.Stream = false;
    std::string body;
    c.do_(ctx, {.Method = "POST", .Path = "/sandboxes/" + segment(id) + "/exec/ws", .Body = Json(in)}, &body);
    auto s = decodeData<SandboxExecSession>(body, "the exec session");
    if (s.URL.empty() && !s.Token.empty()) s.URL = "/ws/sandbox-exec?token=" + QueryEscape(s.Token);
    if (s.URL.empty()) throw Error("the API answered no exec WebSocket session");
    s.WebSocketURL = webSocketURL(c, s.URL);
    return s;
}

std::unique_ptr<SandboxExecSocket> DialSandboxExec(const Client& c, std::stop_token ctx,
                                                   const SandboxExecSession& s, std::stop_token abort) {
    return std::make_unique<SandboxExecSocket>(dialSession(c, ctx, s.WebSocketURL, s.URL, "exec", abort));
}

namespace {

// The state the side tasks share with the exec; held by each task, since the standard-input
// task may still wait for input after the exec returned.
struct ExecShared {
    std::shared_ptr<SandboxExecSocket> sock;
    Latch done;
    // The exec is left while the command there still runs (its output failed, a frame could
    // not be read): it gets the kill as after Ctrl+C, though no interrupt is reported.
    Latch abandoned;
    std::atomic<bool> interrupted{false};
};

// Standard input goes out as it is read: each read takes up to kStdinBatch pieces' worth, and
// the frames of the pieces it brought go out together in one write.
void pumpStdin(std::shared_ptr<ExecShared> sh, ReadSome read) {
    std::string frames;  // only grows: its memory serves every read
    bool ended = pumpPieces(
        read, kStdinPiece * kStdinBatch,
        [&](std::string_view chunk) {
            size_t end = 0;
            for (size_t at = 0; at < chunk.size(); at += kStdinPiece)
                end = SandboxExecSocket::BuildStdin(frames, end, chunk.substr(at, kStdinPiece));
            sh->sock->WriteFrames(std::string_view(frames.data(), end));
        },
        [&] { return sh->done.isSet(); });
    if (!ended) return;
    try {
        sh->sock->CloseStdin();
    } catch (const std::exception&) {
    }
}

void pumpResize(std::shared_ptr<ExecShared> sh, std::shared_ptr<SizeMailbox> box) {
    while (true) {
        auto s = box->take([&] { return sh->done.isSet(); });
        if (!s) return;
        if (s->Cols < 1 || s->Rows < 1) continue;
        try {
            sh->sock->Resize(s->Cols, s->Rows);
        } catch (const std::exception&) {
            return;
        }
    }
}

void watchInterrupt(std::shared_ptr<ExecShared> sh, std::stop_token ctx, std::stop_source conn) {
    while (!sh->done.waitFor(kSlice))
        if (ctx.stop_requested() || sh->abandoned.isSet()) break;
    if (sh->done.isSet()) return;
    if (!sh->abandoned.isSet()) sh->interrupted.store(true);
    // The kill waits for the write lock, which a write to a peer that reads nothing may hold
    // for good: it goes out on a thread of its own, so that the grace runs out all the same.
    auto sent = std::make_shared<Latch>();
    std::thread kill([sh, sent] {
        try {
            sh->sock->Kill();
        } catch (const std::exception&) {
        }
        sent->set();
    });
    // After Ctrl+C the command gets the grace to report its exit; an exec being left waits
    // only until its kill is out.
    const auto deadline = std::chrono::steady_clock::now() + kExecKillGrace;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline)
        ended = sh->done.waitFor(kSlice) || (sh->abandoned.isSet() && sent->isSet());
    if (!ended) conn.request_stop();
    kill.join();  // ends once the connection is closed, at the latest
}

void writeSink(std::ostream* w, const std::string& data) {
    if (!w || data.empty()) return;
    util::writeAll(*w, data);
}

}  // namespace

SandboxStreamResult StreamSandboxExecWS(const Client& c, std::stop_token ctx, const std::string& id,
                                        SandboxExecInput in, const SandboxStream& s, ReadSome stdinRead,
                                        SandboxStreamResult* out) {
    SandboxStreamResult own;
    SandboxStreamResult& r = out ? *out : own;
    SandboxExecSession session = OpenSandboxExecSocket(c, ctx, id, in);
    std::stop_source conn;  // Ctrl+C does not reach it: the exec cancels it itself
    auto sh = std::make_shared<ExecShared>();
    try {
        // Ctrl+C ends the dial at once: until the session is open there is no kill to send.
        sh->sock = DialSandboxExec(c, conn.get_token(), session, ctx);
    } catch (const std::exception&) {
        if (ctx.stop_requested()) throw CanceledError();
        throw;
    }
    std::string address = redactQuery(sessionAddress(c, session.WebSocketURL, session.URL));

    r.ExecID = session.ExecID;
    r.TTY = session.TTY;
    std::thread watcher, resizer;
    // Whether the server ended the exec (its exit, its error, the connection's end); any other
    // way out leaves the command there running, and the watcher sends it the kill first.
    bool settled = false;
    struct Cleanup {
        ExecShared& sh;
        std::stop_source& conn;
        std::thread &watcher, &resizer;
        const bool& settled;
        ~Cleanup() {
            if (!settled && watcher.joinable()) {
                sh.abandoned.set();
                watcher.join();
            }
            sh.done.set();
            sh.sock->Close();
            conn.request_stop();
            if (watcher.joinable()) watcher.join();
            if (resizer.joinable()) resizer.join();
        }
    } cleanup{*sh, conn, watcher, resizer, settled};
    watcher = std::thread(watchInterrupt, sh, ctx, conn);

    bool started = false;
    SandboxExecFrame f;  // one frame, its memory reused by every message
    while (true) {
        try {
            sh->sock->Next(f);
        } catch (const std::exception& e) {
            if (sh->interrupted.load()) throw CanceledError();
            settled = isEnd(e);
            if (settled)
                throw Error("/sandboxes/" + segment(id) + "/exec/ws: the WebSocket closed before the command exited");
            std::throw_with_nested(NetworkError("GET", address, e.what()));
        }
        if (f.Type == "start") {
            if (!f.ExecID.empty()) r.ExecID = f.ExecID;
            if (f.TTY) r.TTY = true;
            if (s.OnStart) s.OnStart(r.ExecID);
            if (started) continue;
            started = true;
            if (stdinRead) {
                std::thread(pumpStdin, sh, stdinRead).detach();
            } else {
                try {
                    sh->sock->CloseStdin();
                } catch (const std::exception&) {
                }
            }
            if (s.Resize && r.TTY) resizer = std::thread(pumpResize, sh, s.Resize);
        } else if (f.Type == "stdout") {
            writeSink(s.Stdout, f.Data);
        } else if (f.Type == "stderr") {
            writeSink(s.Stderr, f.Data);
        } else if (f.Type == "exit") {
            r.ExitCode = f.ExitCode;
            r.TimedOut = f.TimedOut;
            r.DurationMS = f.DurationMS;
            settled = true;
            if (sh->interrupted.load()) throw CanceledError();
            return r;
        } else if (f.Type == "error") {
            settled = true;
            throw APIError(502, "GET", "/ws/sandbox-exec", f.Message);
        }
    }
}

}  // namespace zelk::api
