// `zelk status`: the project, its live deployment and URL, and a rollout that still waits for
// a decision.
#include "api/client.hpp"
#include "api/deployments/deployments.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/deploy_steps/deploy_version.hpp"
#include "cmd/scopes/project_view.hpp"
#include "cmd/rollout/rollout_view.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

namespace {

// Gathers the project, its current deployment and, where one can matter, its rollout, then hands
// the printer both a JSON value and a table callback built from the same locals. A failed project
// or deployment lookup ends the command, while a failed rollout lookup only drops the rollout
// line. newStatusCmd ties this to the `status` command and passes on the command's stop token.
void runStatus(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    std::optional<api::Deployment> d = api::CurrentDeployment(*c, ctx, p.ID);

    // An empty strategy counts as direct: "" and "direct" give false, "canary" gives true.
    const bool strategic = !p.DeployStrategy.empty() && p.DeployStrategy != "direct";
    std::optional<api::Rollout> rollout;
    // The deployment's role is tested too, so a rollout is still looked up when the project's
    // strategy is direct but the deployment belongs to one. Other direct projects skip the extra
    // request.
    if (strategic || (d && !d->RolloutRole.empty())) {
        // The rollout line is extra information; the status stands without it.
        try {
            rollout = api::ProjectRollout(*c, ctx, p.ID);
        } catch (const std::exception&) {
        }
        // A rollout that is closed and can't be rolled back leaves nothing to decide, so neither
        // output shows it.
        if (rollout && !rollout->Open && !rollout->Can.Rollback) rollout.reset();
    }

    Json value = Json::object();
    value["project"] = p;
    // The deployment key stays in the JSON as null when there is none, whereas the rollout key is
    // left out.
    value["deployment"] = d ? Json(*d) : Json(nullptr);
    if (rollout) value["rollout"] = *rollout;

    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.KV("Project", p.Name + " (" + p.ServiceType + ", " + runtimeLabel(p) + ")");
        t.KV("Region", output::Dash(p.RegionName()));
        t.KV("URL", output::Dash(p.EndpointURL));
        if (p.Stopped) t.KV("Stopped", stopLabel(*p.Stopped));
        t.KV("Trigger", triggerLabel(p.Config));
        t.KV("Scale", scaleLabel(p.Config));
        if (strategic) t.KV("Deploy strategy", api::StrategyLabel(p.DeployStrategy));
        if (rollout)
            t.KV("Rollout", api::StrategyLabel(rollout->Strategy) + ", " + rolloutStatusLabel(*rollout) + ": " +
                                trafficLabel(*rollout) + " (zelk rollout status)");
        if (p.LatestVersion)
            t.KV("Latest version", p.LatestVersion->Label + " (" + buildLabel(*p.LatestVersion) + ")");
        // The table has to end here without a deployment, since the rows below dereference d.
        if (!d) {
            t.KV("Deployment", "none (run `zelk deploy`)");
            return;
        }
        std::string label = d->Version ? d->Version->Name : "";
        t.KV("Deployment", label.empty() ? d->Status : d->Status + " " + label);
        if (d->ReadyAt) t.KV("Ready since", util::formatRFC3339Local(d->ReadyAt->At));
        if (!d->KnativeMessage.empty()) t.KV("Message", d->KnativeMessage);
        t.KV("Deployed by", output::Dash(d->DeployedBy));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newStatusCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "status";
    cmd->Short = "Show the project, its live deployment and URL";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runStatus(c.Context(), app); };
    return cmd;
}

}  // namespace zelk::cmd
