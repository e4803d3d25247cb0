// A command run in a sandbox over the exec WebSocket: standard input travels while the
// command runs and terminal sizes follow the window. The session request, the socket with its
// messages, and the streamed exec with its input, resize and interrupt tasks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "api/sandbox/sandbox_types.hpp"
#include "util/gotext.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;
class wsConn;

struct SandboxExecSession {
    std::string Token{};
    std::string URL{};
    std::string ExecID{};
    int64_t ExpiresIn = 0;
    bool TTY = false;
    std::string WebSocketURL{};
};
ZELK_RECORD_DECLARE(SandboxExecSession)

struct TerminalSize {
    int64_t Cols = 0;
    int64_t Rows = 0;
    bool operator==(const TerminalSize&) const = default;
};
ZELK_RECORD_DECLARE(TerminalSize)

// A queue with room for one size: a newer size replaces one not yet taken, so the reader
// only ever sees the latest. Never blocks the writer.
class SizeMailbox {
public:
    void put(TerminalSize s);
    // The next size; none when `stop` says so first (checked every 20 ms) or the box is closed.
    std::optional<TerminalSize> take(const std::function<bool()>& stop);
    void close();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<TerminalSize> slot_;
    bool closed_ = false;
};

// Reads what standard input has, up to n bytes, waiting for at least one; 0 at its end.
// Throws on a read failure.
using ReadSome = std::function<size_t(char* p, size_t n)>;

// Reads input in pieces of up to `piece` bytes and sends each as soon as it was read. True
// when the input ended (its end or a read error, after what came with it was sent); false
// when a send failed or `stop` said so after a piece.
bool pumpPieces(const ReadSome& read, size_t piece, const std::function<void(std::string_view)>& send,
                const std::function<bool()>& stop = {});

struct SandboxExecFrame {
    std::string Type{};
    std::string ExecID{};
    bool TTY = false;
    std::string Data{};
    int64_t ExitCode = 0;
    bool TimedOut = false;
    int64_t DurationMS = 0;
    bool Killed = false;
    std::string Message{};
};

// One open exec session.
class SandboxExecSocket {
public:
    explicit SandboxExecSocket(std::unique_ptr<wsConn> ws);
    ~SandboxExecSocket();

    // A stdin message as a whole frame, put in `frames` at offset `at` (the buffer grows when
    // it must); returns where the frame ends, where the next one may go. For WriteFrames.
    static size_t BuildStdin(std::string& frames, size_t at, std::string_view data);
    // Writes whole frames made by BuildStdin, one after the other, in one write.
    void WriteFrames(std::string_view frames);
    void CloseStdin();
    void Kill();
    void Resize(int64_t cols, int64_t rows);
    // The next message of a known shape; undecodable ones and those without a type are
    // skipped. Read failures pass unchanged (the end of the stream as ErrWSEnd).
    SandboxExecFrame Next();
    // The same into `into`, whose memory is reused (a stream reads every message into one frame).
    void Next(SandboxExecFrame& into);
    void Close();

private:
    void send(const Json& v);
    std::unique_ptr<wsConn> ws;
};

// POST /sandboxes/{id}/exec/ws; the session's address made absolute.
SandboxExecSession OpenSandboxExecSocket(const Client& c, std::stop_token ctx, const std::string& id,
                                         SandboxExecInput in);
// `abort` ends the dial only (ctx the connection).
std::unique_ptr<SandboxExecSocket> DialSandboxExec(const Client& c, std::stop_token ctx,
                                                   const SandboxExecSession& s, std::stop_token abort = {});

// How long a command gets to report its exit after Ctrl+C sent it `kill`.
inline constexpr Duration kExecKillGrace = std::chrono::seconds(3);

// Runs one command over an exec session, output to the stream's sinks. `stdinRead` (may be
// empty) is the standard input sent while the command runs. Errors are thrown; `out` (when
// given) holds what arrived before them. After Ctrl+C on ctx the error is CanceledError.
SandboxStreamResult StreamSandboxExecWS(const Client& c, std::stop_token ctx, const std::string& id,
                                        SandboxExecInput in, const SandboxStream& s, ReadSome stdinRead,
                                        SandboxStreamResult* out = nullptr);

}  // namespace zelk::api
