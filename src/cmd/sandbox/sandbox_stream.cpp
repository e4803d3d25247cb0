// The per-command flags of commands run in a sandbox, the standard input of a session as it
// arrives, and the end of a streamed command: its error, the interrupt, the warnings and the
// remote exit status.
#include <istream>

#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "platform/files.hpp"

namespace zelk::cmd {

void sandboxCommandFlags::register_(cli::Command& c) {
    auto& f = c.Flags();
    f.StringVar(&cwd, "cwd", "", "", "working directory (default /workspace)");
    f.StringArrayVar(&env, "env", "e", {}, "extra environment variable KEY=VALUE for this command (repeatable)");
    f.DurationVar(&timeout, "timeout", "", Duration::zero(), "kill the command after this long (default 60s, up to 1h)");
}

std::function<size_t(char*, size_t)> stdinReader(App& app) {
    if (app.InFD >= 0) {
        int fd = app.InFD;
        // A read error ends the input as its end does (a terminal whose other side is gone
        // reports one).
        return [fd](char* p, size_t n) -> size_t {
            long r = platform::readSome(fd, p, n);
            return r > 0 ? static_cast<size_t>(r) : 0;
        };
    }
    std::istream* in = app.In;
    return [in](char* p, size_t n) -> size_t {
        if (!in || n == 0) return 0;
        in->read(p, 1);  // waits for the first byte, then takes what is there
        if (in->gcount() == 0) return 0;
        auto more = in->readsome(p + 1, static_cast<std::streamsize>(n - 1));
        return 1 + static_cast<size_t>(more > 0 ? more : 0);
    };
}

remoteExitError remoteStatusError(int64_t status) {
    return remoteExitError(status >= 1 && status <= 255 ? status : 1);
}

void sandboxStreamEnd(std::stop_token ctx, App& app, const api::SandboxStreamResult& r,
                      std::exception_ptr err) {
    if (err) {
        // A closed output stops the command too; that is no interrupt of the remote program's.
        if (!ctx.stop_requested() || app.outputClosed()) std::rethrow_exception(err);
        app.writeErr("Interrupted; the command was stopped.\n");
        throw remoteExitError(130);
    }
    if (r.TimedOut) app.Warn("the command was killed at its timeout (exit code {})", r.ExitCode);
    if (r.Truncated) app.Warn("the output was cut at the API's output limit");
    if (r.ExitCode != 0) throw remoteStatusError(r.ExitCode);
}

}  // namespace zelk::cmd
