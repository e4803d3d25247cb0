// `zelk git disconnect`: the provider repository let go; the project's own remote takes pushes again.
#include "api/client.hpp"
#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/git/git.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Drops a project's repository link after a confirmation and prints the resulting status. A
// project without a link is no error: it gets a message and the same status output, with no
// question asked.
void runGitDisconnect(std::stop_token ctx, App& app, bool yes) {
    auto [c, p] = app.Project(ctx);
    auto info = api::GetGit(*c, ctx, p.ID);
    if (!info.Connection) {
        app.Progress("{} is not connected to a repository.", p.Name);
    } else {
        // The call's result is not looked at, so a refusal has to leave by an exception. It must
        // stay ahead of the request below.
        app.confirm("Disconnect " + p.Name + " from " + info.Connection->RepoFullName + " (its previews are deleted)",
                    yes);
        // Replaces the state fetched earlier, so the status printed at the end is the one after
        // the disconnect.
        info = api::DisconnectGit(*c, ctx, p.ID);
        app.Progress("Disconnected; the Zelk remote of {} accepts pushes again.", p.Name);
    }
    app.Printer().Print(info, [&](output::TableWriter& t) { gitStatusDetail(t, p, info); });
}

}  // namespace

std::unique_ptr<cli::Command> newGitDisconnectCmd(App& app) {
    // Lives on the heap because both the flag and the closure use it after this function returns.
    auto yes = std::make_shared<bool>(false);
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "disconnect";
    cmd->Short = "Disconnect the provider repository (its webhook and previews go, the versions stay)";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, yes](cli::Command& c, const std::vector<std::string>&) {
        runGitDisconnect(c.Context(), app, *yes);
    };
    cmd->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    return cmd;
}

}  // namespace zelk::cmd
