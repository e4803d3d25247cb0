// `zelk git deploys`: the history of git deploys, newest first.
#include "api/client.hpp"
#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/git/git.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Fetches one page of a project's git deploys and prints it as a record or as a table. The flags
// land in a shared options object; runGitDeploys checks them before it contacts the server, then
// pairs the page with the server's total. The table adds a note when the page holds fewer deploys
// than that total.
struct GitDeploysOptions {
    std::string kind;
    int limit = 30;
};

// The machine form of the history: the deploys as received and the server's total.
struct GitDeploysView {
    std::vector<api::GitDeploy> deploys;
    int64_t total = 0;
};
ZELK_RECORD_DEFINE(GitDeploysView, F("deploys", &GitDeploysView::deploys), F("total", &GitDeploysView::total))

void runGitDeploys(std::stop_token ctx, App& app, const GitDeploysOptions& o) {
    // An empty kind means that no filter was asked for, and it is passed on as it is.
    if (!o.kind.empty() && o.kind != "production" && o.kind != "preview")
        throw usageError("--kind must be production or preview");
    if (o.limit < 1 || o.limit > 100) throw usageError("--limit must be between 1 and 100");
    auto [c, p] = app.Project(ctx);
    api::Page page;
    // Braces evaluate their items from left to right, so GitDeploys has filled page before
    // page.Total is read. Arguments in parentheses would not promise that order.
    GitDeploysView view{api::GitDeploys(*c, ctx, p.ID, o.kind, o.limit, &page), page.Total};
    app.Printer().Print(view, [&](output::TableWriter& t) {
        gitDeployRows(t, view.deploys);
        // With 30 rows out of 42 the note reads "30 of 42 deploys".
        if (static_cast<int64_t>(view.deploys.size()) < view.total)
            t.Note("{} of {} deploys; --limit shows more.", view.deploys.size(), view.total);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newGitDeploysCmd(App& app) {
    auto o = std::make_shared<GitDeploysOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "deploys";
    cmd->Aliases = {"history"};
    cmd->Short = "List git deploys: pushes to the deploy branch and pull request previews, newest first";
    cmd->Example =
        "  zelk git deploys\n"
        "  zelk git deploys --kind preview --limit 50";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runGitDeploys(c.Context(), app, *o); };
    cmd->Flags().StringVar(&o->kind, "kind", "", "", "production or preview");
    // The default is also written in GitDeploysOptions; keep the two equal.
    cmd->Flags().IntVar(&o->limit, "limit", "", 30, "how many deploys (1-100)");
    return cmd;
}

}  // namespace zelk::cmd
