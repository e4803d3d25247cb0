// `zelk git status`: the remote, the settings, the connected repository and the last deploys;
// also what `zelk git` alone shows.
#include "api/client.hpp"
#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/git/git.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/gotext.hpp"

namespace zelk::cmd {

namespace {

// The machine form of the status: the link and the deploys shown ([] when none).
struct GitStatusView {
    api::GitInfo git;
    std::vector<api::GitDeploy> deploys;
};
ZELK_RECORD_DEFINE(GitStatusView, F("git", &GitStatusView::git), F("deploys", &GitStatusView::deploys))

}  // namespace

void runGitStatus(std::stop_token ctx, App& app, const GitStatusOptions& o) {
    auto [c, p] = app.Project(ctx);
    api::GitInfo info = api::GetGit(*c, ctx, p.ID);
    std::vector<api::GitDeploy> deploys;
    if (o.deploys > 0) deploys = api::GitDeploys(*c, ctx, p.ID, "", o.deploys);
    auto fill = [&](output::TableWriter& t) {
        gitStatusDetail(t, p, info);
        if (!deploys.empty()) {
            gitDeployRows(t, deploys);
        } else if (o.deploys > 0) {
            t.Note("");
            // A branch git refuses gets no command to paste.
            const std::string& branch = info.Settings.DeployBranch;
            if (gitBranchName(branch))
                t.Note("No git deploys yet: `zelk git remote --add`, then {}.", shellJoinQuoted({"git", "push", "zelk", outside(branch)}));
            else
                t.Note("No git deploys yet; the deploy branch {} is not a name git takes for a branch.", util::quote(branch));
        }
    };
    app.Printer().Print(GitStatusView{info, deploys}, fill);
}

std::unique_ptr<cli::Command> newGitStatusCmd(App& app) {
    auto o = std::make_shared<GitStatusOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "status";
    cmd->Short = "Show the remote, the settings, the connected repository and the last deploys";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runGitStatus(c.Context(), app, *o); };
    cmd->Flags().IntVar(&o->deploys, "deploys", "", 5, "how many of the last deploys to show (0: none)");
    return cmd;
}

}  // namespace zelk::cmd
