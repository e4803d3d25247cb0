// `zelk sandbox terminal`: an interactive shell in a sandbox over the web shell.
#include "api/client.hpp"
#include "api/sandbox/sandbox_terminal.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/sandbox/sandbox.hpp"

namespace zelk::cmd {

// The command only names the sandbox and says how a session is opened; attachShell does the rest.
// app is captured by reference and has to outlive the returned command.
std::unique_ptr<cli::Command> newSandboxTerminalCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    c->Use = "terminal ID";
    c->Aliases = {"shell", "attach"};
    c->Short = "Open an interactive shell in a sandbox";
    c->Long =
        "Open an interactive shell (/bin/sh) in a running sandbox through Zelk's web shell, the\n"
        "terminal of the console. On a terminal, keys go to the shell as typed (Ctrl+C too) and the\n"
        "size follows the window; leave with exit or Ctrl+D. Piped stdin is sent as typed input and\n"
        "ends with Ctrl+D. With -o json or yaml the session (a one-time WebSocket URL, valid for 120\n"
        "seconds) is printed instead of attaching. Any other command runs on a terminal with\n"
        "`zelk sandbox exec -it ID -- CMD`, which also passes on its exit code.";
    c->Example =
        "  zelk sandbox terminal $SBX\n"
        "  printf 'ls -la\\nexit\\n' | zelk sandbox terminal $SBX";
    c->Args = cli::ExactArgs(1);
    // args[0] exists because ExactArgs(1) has refused every other count before this runs.
    c->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        auto client = app.Client();
        std::string id = args[0];
        // Opening is handed over as a callback because the request needs the columns and rows,
        // which attachShell supplies. The callback borrows client, cmd and id by reference, so it
        // must not be kept past this call.
        attachShell(cmd.Context(), app, *client, [&](int64_t cols, int64_t rows) {
            return api::OpenSandboxTerminal(*client, cmd.Context(), id, cols, rows);
        });
    };
    return c;
}

}  // namespace zelk::cmd
