// `zelk git repos`: the repositories a provider's credentials can deploy from.
#include "api/client.hpp"
#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/git/git.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

struct GitReposOptions {
    gitConnectFlags cred;
    std::string search;
};

void runGitRepos(std::stop_token ctx, App& app, const GitReposOptions& o) {
    auto [c, p] = app.Project(ctx);
    auto info = api::GetGit(*c, ctx, p.ID);
    auto [cred, provider] = o.cred.credentials(ctx, app, *c, p, info);
    auto repos = api::GitRepositories(*c, ctx, p.ID, cred, o.search);
    app.Printer().Print(repos, [&](output::TableWriter& t) {
        t.Header("REPOSITORY", "DEFAULT BRANCH", "PRIVATE", "URL");
        for (const auto& r : repos)
            t.Row(r.FullName, output::Dash(r.DefaultBranch), r.Private ? "yes" : "", output::Dash(r.URL));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newGitReposCmd(App& app) {
    auto o = std::make_shared<GitReposOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "repos";
    cmd->Aliases = {"repositories"};
    cmd->Short = "List the repositories a provider's credentials can deploy from";
    cmd->Example =
        "  zelk git repos --provider github --search api\n"
        "  printf '%s\\n' \"$GITLAB_TOKEN\" | zelk git repos --provider gitlab --token-stdin";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runGitRepos(c.Context(), app, *o); };
    o->cred.register_(*cmd);
    cmd->Flags().StringVar(&o->search, "search", "", "", "only repositories whose name contains this");
    return cmd;
}

}  // namespace zelk::cmd
