// `zelk git redeploy`: the head of the deploy branch deployed again, optionally followed until
// it settles.
#include "api/client.hpp"
#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/git/git.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

struct GitRedeployOptions {
    bool wait = false;
    Duration timeout = std::chrono::minutes(10);
};

void runGitRedeploy(std::stop_token ctx, App& app, const GitRedeployOptions& o) {
    auto [c, p] = app.Project(ctx);
    api::GitDeploy d = api::RedeployGit(*c, ctx, p.ID);
    const std::string commit = gitDeploySHA(d);
    app.Progress("Redeploying {} of {} ({})", commit, p.Name, output::Dash(d.Branch));
    std::exception_ptr waitErr;
    if (o.wait) {
        try {
            api::WaitGitDeploy(*c, ctx, p.ID, d, app.waitOptions(o.timeout, "Deploy " + commit));
        } catch (const std::exception&) {
            waitErr = std::current_exception();  // the record is shown first, then why it ended
        }
    }
    app.Printer().Print(d, [&](output::TableWriter& t) {
        t.KV("Commit", gitDeploySHA(d));
        t.KV("Branch", output::Dash(d.Branch));
        t.KV("Status", d.Status);
        if (!d.StatusMessage.empty()) t.KV("Message", d.StatusMessage);
        t.KV("Version", gitDeployVersion(d));
        if (!d.URL.empty()) t.KV("URL", d.URL);
    });
    if (waitErr) std::rethrow_exception(waitErr);
}

}  // namespace

std::unique_ptr<cli::Command> newGitRedeployCmd(App& app) {
    auto o = std::make_shared<GitRedeployOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "redeploy";
    cmd->Short = "Deploy the head of the deploy branch again";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runGitRedeploy(c.Context(), app, *o); };
    cmd->Flags().BoolVar(&o->wait, "wait", "", false, "wait until the deploy ended (exit code 6 when it failed)");
    cmd->Flags().DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10), "how long --wait waits");
    return cmd;
}

}  // namespace zelk::cmd
