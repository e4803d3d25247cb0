// `zelk sandbox exec -t`: the local console side of a command on a remote terminal. Raw input
// when the keys go to the command, escape sequences drawn, the window size followed, the
// terminate and hang-up signals ending the run, and every console setting put back.
#include <atomic>
#include <thread>

#include "api/client.hpp"
#include "api/sandbox/sandbox_exec_ws.hpp"
#include "cmd/app/app.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "platform/console.hpp"
#include "platform/platform.hpp"

namespace zelk::cmd {

namespace {

constexpr int kMaxCells = 1000;
constexpr auto kSizePoll = std::chrono::milliseconds(250);
constexpr auto kTtySlice = std::chrono::milliseconds(20);

// Polls the window size and posts each change into the mailbox until stopped.
class SizeWatcher {
public:
    SizeWatcher(std::stop_token ctx, int fd, std::shared_ptr<api::SizeMailbox> box) {
        auto first = terminalSize(fd);
        if (!first) return;
        th_ = std::thread([this, ctx, fd, box, last = *first]() mutable {
            auto next = std::chrono::steady_clock::now() + kSizePoll;
            while (!stop_.load() && !ctx.stop_requested()) {
                if (std::chrono::steady_clock::now() < next) {
                    std::this_thread::sleep_for(kTtySlice);
                    continue;
                }
                next += kSizePoll;
                auto now = terminalSize(fd);
                if (!now || *now == last) continue;
                last = *now;
                box->put(last);
            }
        });
    }
    ~SizeWatcher() { stop(); }
    void stop() {
        stop_.store(true);
        if (th_.joinable()) th_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread th_;
};

}  // namespace

std::optional<api::TerminalSize> terminalSize(int fd) {
    if (fd < 0 || !platform::isConsole(fd)) return std::nullopt;
    auto ws = platform::windowSize(fd);
    if (!ws || ws->Columns <= 0 || ws->Rows <= 0) return std::nullopt;
    return api::TerminalSize{std::min(ws->Columns, kMaxCells), std::min(ws->Rows, kMaxCells)};
}

void sandboxExecTTY(std::stop_token ctx, App& app, const std::string& id, bool sendStdin,
                    api::SandboxExecInput in) {
    auto client = app.Client();
    const int inFD = app.InFD, outFD = app.OutFD;
    in.TTY = true;
    if (auto size = terminalSize(outFD)) {
        in.Cols = size->Cols;
        in.Rows = size->Rows;
    }
    // The run ends on Ctrl+C (through the command context), SIGTERM and SIGHUP, and every
    // console setting comes back on every way out.
    platform::ConsoleSession console(ctx);
    const std::stop_token run = console.token();

    api::ReadSome reader = sendStdin ? stdinReader(app) : api::ReadSome{};
    if (sendStdin && inFD >= 0 && app.interactive()) console.rawInput(inFD);
    console.escapesInOutput(outFD);
    auto box = std::make_shared<api::SizeMailbox>();
    SizeWatcher watcher(run, outFD, box);

    api::SandboxStreamResult r;
    std::exception_ptr err;
    try {
        api::StreamSandboxExecWS(*client, run, id, in,
                                 {.Stdout = app.Out, .Stderr = app.Err, .Resize = box}, reader, &r);
    } catch (...) {
        err = std::current_exception();
    }
    console.restoreInput();  // warnings and errors go to a normal console
    if (!err && !r.TTY) app.Warn("the API ran the command without a terminal: it predates terminals for exec");
    // On the way out the watcher stops, then the output mode comes back.
    sandboxStreamEnd(run, app, r, err);
}

}  // namespace zelk::cmd
