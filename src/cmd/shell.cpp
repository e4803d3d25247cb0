// `zelk shell`: an interactive shell in a pod of the project's live deployment, through the
// web shell (the console's Shell tab).
#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/deployments/deployments.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "api/sandbox/sandbox_terminal.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/sandbox/sandbox.hpp"

namespace zelk::cmd {

namespace {

// Opens an interactive shell in a deployment of the project. runShell resolves the project, takes
// the deployment from the option or looks up the current one, and then gives attachShell a
// callback that opens the session. The option is filled when the flags are parsed and read when
// Run starts.
struct ShellOptions {
    std::string deployment;
};

void runShell(std::stop_token ctx, App& app, const ShellOptions& o) {
    auto [client, project] = app.Project(ctx);
    // An id given by the user is used as it is, without the live check below; only an empty one
    // triggers the lookup.
    std::string deployment = o.deployment;
    if (deployment.empty()) {
        auto d = api::CurrentDeployment(*client, ctx, project.ID);
        // The current deployment may exist without being live, so both cases end in the same
        // not-found error. The empty case is tested first because Live() needs a value.
        if (!d || !d->Live()) throw api::NotFoundError("live deployment of project", project.Name);
        deployment = api::requireID(*d, "deployment").ID;
    }
    // The session is opened from inside attachShell, which supplies the terminal size for the
    // request. The callback refers to locals of this function, so it must not be kept after
    // attachShell returns.
    attachShell(ctx, app, *client, [&](int64_t cols, int64_t rows) {
        return api::OpenDeploymentShell(*client, ctx, project.ID, deployment, cols, rows);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newShellCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    // Shared between the flag, which holds a raw pointer to the field, and Run, whose captured
    // copy keeps the options alive after this function returns.
    auto o = std::make_shared<ShellOptions>();
    c->Use = "shell";
    c->Short = "Open a shell in a pod of the project's live deployment";
    c->Long =
        "Open an interactive shell in a pod of the project's live deployment (or of --deployment\n"
        "ID, which must be active) through Zelk's web shell, the Shell tab of the console. A\n"
        "service scaled to zero is woken and kept running while the session is open. On a\n"
        "terminal, keys go to the shell as typed and the size follows the window; leave with exit\n"
        "or Ctrl+D. Piped stdin is sent as typed input and ends with Ctrl+D. With -o json or yaml\n"
        "the one-time session (valid for 120 seconds) is printed instead of attaching.";
    // The doubled backslashes make the help show \n as two characters, which the user's printf
    // then turns into line breaks.
    c->Example =
        "  zelk shell\n"
        "  zelk shell -p my-api\n"
        "  printf 'env | sort\\nexit\\n' | zelk shell";
    c->Args = cli::NoArgs();
    c->Flags().StringVar(&o->deployment, "deployment", "", "", "an active deployment instead of the live one");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) { runShell(cmd.Context(), app, *o); };
    return c;
}

}  // namespace zelk::cmd
