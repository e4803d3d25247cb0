// What `zelk sandbox terminal` shares with `zelk shell`: a one-time terminal session of the web
// shell with the local console attached (raw keys up, output down, the window size followed), or
// the session printed under -o json|yaml.
#include <thread>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/sandbox/sandbox_exec_ws.hpp"
#include "api/sandbox/sandbox_terminal.hpp"
#include "api/sandbox/websocket.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/printer.hpp"
#include "platform/console.hpp"
#include "platform/platform.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

constexpr auto kResizePoll = std::chrono::milliseconds(500);
constexpr auto kSlice = std::chrono::milliseconds(20);
constexpr size_t kInputPiece = 4096;

struct TerminalRun {
    std::stop_token ctx;
    App& app;
    const api::Client& client;
    api::SandboxTerminalSession session{};
    bool inConsole = false;
    int inFD = -1, outFD = -1;
    int64_t cols = 80, rows = 24;
};

// Why a session that ended without an error frame did not end well; empty when it did: a
// close frame with 1000, 1001 or no code.
std::string badEnd(const api::SandboxTerminal& t) {
    auto code = t.peerClose();
    if (!code) return "the connection ended without a close frame";
    if (*code == 0 || *code == 1000 || *code == 1001) return "";
    return "the server closed the session with code " + std::to_string(*code);
}

void runTerminal(const TerminalRun& run) {
    App& app = run.app;
    // Ends on Ctrl+C, SIGTERM and SIGHUP (the dial too), and puts the console back on every way out.
    platform::ConsoleSession console(run.ctx);
    const std::stop_token session = console.token();
    std::shared_ptr<api::SandboxTerminal> term = api::DialSandboxTerminal(run.client, session, run.session);
    console.escapesInOutput(run.outFD);
    std::thread resizer;
    struct Cleanup {
        platform::ConsoleSession& console;
        std::shared_ptr<api::SandboxTerminal> term;
        std::thread& resizer;
        ~Cleanup() {
            console.restoreInput();
            term->Close();
            console.end();
            if (resizer.joinable()) resizer.join();
        }
    } cleanup{console, term, resizer};

    bool started = false;
    auto startPumps = [&] {
        if (started) return;
        started = true;
        if (run.inConsole) {
            console.rawInput(run.inFD);
            resizer = std::thread([term, outFD = run.outFD, stop = session,
                                   last = api::TerminalSize{run.cols, run.rows}]() mutable {
                auto next = std::chrono::steady_clock::now() + kResizePoll;
                while (!stop.stop_requested()) {
                    if (std::chrono::steady_clock::now() < next) {
                        std::this_thread::sleep_for(kSlice);
                        continue;
                    }
                    next += kResizePoll;
                    if (outFD < 0 || !platform::isConsole(outFD)) continue;
                    auto ws = platform::windowSize(outFD);
                    if (!ws) continue;
                    api::TerminalSize now{ws->Columns, ws->Rows};
                    if (now == last) continue;
                    try {
                        term->Resize(now.Cols, now.Rows);
                    } catch (const std::exception&) {
                    }
                    last = now;
                }
            });
        }
        // The pump has no stop of its own: a read still waiting when the session ends is left
        // behind, and ends with the program.
        std::thread([term, read = stdinReader(app), piped = !run.inConsole] {
            bool ended = api::pumpPieces(read, kInputPiece, [&](std::string_view piece) { term->SendInput(piece); });
            if (ended && piped) {
                try {
                    term->SendInput("\x04");  // Ctrl+D: the end of the piped input
                } catch (const std::exception&) {
                }
            }
        }).detach();
    };

    while (true) {
        api::TerminalFrame f;
        try {
            f = term->Next();
        } catch (const std::exception& e) {
            if (is(e, api::ErrWSEnd)) break;
            if (session.stop_requested()) return;
            throw;
        }
        if (!f.Error.empty()) {
            console.restoreInput();
            throw Error("terminal: " + f.Error);
        }
        if (!f.Status.empty()) {
            std::string s = f.Status;
            std::replace(s.begin(), s.end(), '_', ' ');
            app.Progress("Terminal: {}\u2026", s);
            continue;
        }
        if (f.Connected) {
            std::string pod = f.Pod;
            if (pod.find_first_not_of(" \t\r\n") == std::string::npos) pod = "-";
            app.Progress("Connected to {}. Leave with exit or Ctrl+D.", pod);
            startPumps();
            continue;
        }
        if (f.Output) {
            startPumps();
            util::writeAll(*app.Out, *f.Output);
        }
    }
    console.restoreInput();
    if (run.inConsole) app.writeErr("\n");
    // Ended by Ctrl+C or a signal: as the interrupt of the command, not a broken session.
    if (session.stop_requested()) return;
    if (std::string why = badEnd(*term); !why.empty())
        throw api::NetworkError("GET", api::redactQuery(api::sessionAddress(run.client, run.session.WebSocketURL,
                                                                             run.session.URL)),
                                why);
}

}  // namespace

void attachShell(std::stop_token ctx, App& app, const api::Client& client, const TerminalOpener& open) {
    TerminalRun run{.ctx = ctx, .app = app, .client = client, .session = {}, .inFD = app.InFD, .outFD = app.OutFD};
    run.inConsole = app.InFD >= 0 && app.interactive() && platform::isConsole(app.InFD);
    bool outConsole = app.OutFD >= 0 && platform::isConsole(app.OutFD);
    if (outConsole) {
        if (auto ws = platform::windowSize(app.OutFD); ws && ws->Columns > 0 && ws->Rows > 0) {
            run.cols = ws->Columns;
            run.rows = ws->Rows;
        }
    }
    run.session = open(run.cols, run.rows);
    if (app.Printer().Machine()) {
        app.Printer().Print(run.session);
        return;
    }
    runTerminal(run);
}

}  // namespace zelk::cmd
