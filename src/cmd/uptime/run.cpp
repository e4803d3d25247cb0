// zelk uptime run: a probe of one check started by hand.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/observability/uptime.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "cmd/uptime/uptime.hpp"
#include "cmd/uptime/uptime_checks.hpp"
#include "output/printer.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Starts a probe of one check by hand and reports its outcome. The reference is resolved to a
// check, the API runs the probe and returns the result, which is printed and then decides whether
// the command succeeds.
void runProbe(std::stop_token ctx, App& app, const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    auto check = api::FindUptimeCheck(*c, ctx, p.ID, ref);
    auto run = api::RunUptimeCheck(*c, ctx, p.ID, check.ID);
    app.Printer().Print(run, [&](output::TableWriter& t) {
        t.KV("Check", check.Name);
        t.KV("OK", util::yesNo(run.OK));
        t.KV("Status", uptimeStatusCode(run.StatusCode));
        // Response time and error text are optional, and their rows are left out when absent.
        if (run.ResponseMs) t.KV("Response", uptimeMsCell(run.ResponseMs));
        if (!run.Error.empty()) t.KV("Error", run.Error);
        t.KV("Check status", run.Check.Status);
    });
    // Thrown after printing, so a failed probe still shows its full result and the command then
    // ends with an error that scripts can notice.
    if (!run.OK) throw api::FailedError("uptime check", check.Name, "", run.Error);
}

}  // namespace

std::unique_ptr<cli::Command> newUptimeRunCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "run CHECK";
    cmd->Short = "Probe a check now from the Zelk API";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runProbe(c.Context(), app, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
