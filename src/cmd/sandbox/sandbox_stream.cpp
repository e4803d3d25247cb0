// The per-command flags of commands run in a sandbox and the end of a streamed command: its
// error, the interrupt, the warnings and the remote exit status.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"

namespace zelk::cmd {

void sandboxCommandFlags::register_(cli::Command& c) {
    auto& f = c.Flags();
    f.StringVar(&cwd, "cwd", "", "", "working directory (default /workspace)");
    f.StringArrayVar(&env, "env", "e", {}, "extra environment variable KEY=VALUE for this command (repeatable)");
    f.DurationVar(&timeout, "timeout", "", Duration::zero(), "kill the command after this long (default 60s, up to 1h)");
}

remoteExitError remoteStatusError(int64_t status) {
    return remoteExitError(status >= 1 && status <= 255 ? status : 1);
}

void sandboxStreamEnd(std::stop_token ctx, App& app, const api::SandboxStreamResult& r,
                      std::exception_ptr err) {
    if (err) {
        if (!ctx.stop_requested()) std::rethrow_exception(err);
        app.writeErr("Interrupted; the command was stopped.\n");
        throw remoteExitError(130);
    }
    if (r.TimedOut) app.Warn("the command was killed at its timeout (exit code {})", r.ExitCode);
    if (r.Truncated) app.Warn("the output was cut at the API's output limit");
    if (r.ExitCode != 0) throw remoteStatusError(r.ExitCode);
}

}  // namespace zelk::cmd
