// The views of environments: the key/value view of one environment (show, create, update),
// the list in pipeline order (the group alone and ls), the warmer label and the override lines.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/rollouts/rollouts.hpp"
#include "cmd/app/app.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/environments/environments.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/scopes/project_view.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "projectfile/scale_schedule.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Turns environments into text for the terminal: key/value lines for one environment, a table for
// the list. Both views take the live version and status from the same two helpers, so they show
// the same text for the same deployment. The single view also draws on the warmer label and the
// override lines. The print functions hand the printer the API object together with a callback
// that fills the table. Those callbacks hold references to locals, so they must run before Print
// returns.
std::string liveVersion(const api::Environment& e) {
    if (!e.Deployment || !e.Deployment->Version) return "-";
    return e.Deployment->Version->Label;
}

// A deployment whose configuration source is "restored" gets a suffix, so its status reads as
// "<status> (config restored)". Without a deployment the result is a dash, as in liveVersion.
std::string liveStatus(const api::Environment& e) {
    if (!e.Deployment) return "-";
    if (e.Deployment->ConfigSource == "restored") return e.Deployment->Status + " (config restored)";
    return e.Deployment->Status;
}

}  // namespace

// Joins three parts: the rows, where they come from, and how many are warm now. The middle part
// depends on two questions, whether the schedule is inherited and whether it has rows; an
// inherited schedule without rows gives " (as the project)". The primary environment gets no
// middle part, because its schedule is the project's own.
std::string environmentWarmLabel(const api::Environment& e) {
    const bool rows = !e.ScaleSchedule.empty();
    std::string out = warmRowsLabel(e.ScaleSchedule);
    if (!e.IsPrimary) {
        if (e.ScaleScheduleInherited) out += rows ? ", the project's schedule" : " (as the project)";
        else out += rows ? ", its own schedule" : " in this environment";
    }
    return out + warmNowLabel(e.WarmScale);
}

// A line appears when an override is present, not when it is non-zero: an explicit minimum of 0
// prints as "min_scale=0", while an unset one prints nothing.
std::vector<std::string> overrideLines(const api::EnvironmentOverrides& o) {
    std::vector<std::string> lines;
    if (o.CPU) lines.push_back("cpu=" + *o.CPU);
    if (o.MemoryMB) lines.push_back(fmt::format("memory_mb={}", *o.MemoryMB));
    if (o.TimeoutSeconds) lines.push_back(fmt::format("timeout_seconds={}", *o.TimeoutSeconds));
    if (o.MinScale) lines.push_back(fmt::format("min_scale={}", *o.MinScale));
    if (o.MaxScale) lines.push_back(fmt::format("max_scale={}", *o.MaxScale));
    if (o.ScaleToZero) lines.push_back(fmt::format("scale_to_zero={}", *o.ScaleToZero));
    if (o.Schedule) lines.push_back("schedule=" + *o.Schedule);
    if (o.QueueStream) lines.push_back("queue_stream=" + *o.QueueStream);
    // No line means the project's schedule applies; an empty list means the environment has
    // switched it off and prints as "none".
    if (o.ScaleSchedule)
        lines.push_back("scale_schedule=" +
                        (o.ScaleSchedule->empty() ? std::string("none") : projectfile::ScaleScheduleLabel(*o.ScaleSchedule)));
    // Values pass through maskValue before they are shown. An entry without a value is a project
    // variable removed in this environment.
    if (o.EnvVars)
        for (const auto& [name, value] : *o.EnvVars)
            lines.push_back(value ? "env " + name + "=" + maskValue(*value) : "env " + name + " (removed)");
    // Tells a reader without the permission that variables may exist, instead of leaving a list
    // that looks complete.
    if (o.EnvVarsHidden) lines.push_back("env (hidden: needs env.view)");
    return lines;
}

void describeEnvironment(output::TableWriter& t, const api::Environment& e) {
    t.KV("Environment", e.IsPrimary ? e.Name + " (the project's own workload)" : e.Name);
    t.KV("Workload", output::Dash(e.WorkloadName));
    t.KV("Region", output::Dash(e.RegionName()));
    t.KV("URL", output::Dash(e.URL));
    if (!e.DeployStrategy.empty()) t.KV("Deploy strategy", api::StrategyLabel(e.DeployStrategy));
    t.KV("Timed warmer", environmentWarmLabel(e));
    t.KV("Live", liveVersion(e) + " " + liveStatus(e));
    t.KV("Promotions in", e.RequiresApproval ? "need approval" : "deploy at once");
    // The auto-deploy state is mentioned only beside a branch, as it describes what a push to that
    // branch does.
    if (!e.GitBranch.empty()) t.KV("Git branch", e.GitBranch + (e.AutoDeploy ? "" : " (auto-deploy off)"));
    // The lines below describe how an environment departs from the project, which has no meaning
    // for the project's own workload.
    if (e.IsPrimary) return;
    t.KV("Project secrets", e.InheritSecrets ? "inherited" : "not inherited");
    for (const auto& line : overrideLines(e.Overrides)) t.KV("Override", line);
    std::vector<std::string> own;
    for (const auto& s : e.Secrets) own.push_back(s.Name);
    t.KV("Own secrets", joinOrDash(own));
}

void environmentsTable(output::TableWriter& t, const api::EnvironmentList& l) {
    t.Header("NAME", "REGION", "VERSION", "STATUS", "APPROVAL", "BRANCH", "URL");
    std::string pipeline;
    for (const auto& e : l.Environments) {
        t.Row(e.Name, output::Dash(e.RegionName()), liveVersion(e), liveStatus(e),
              e.RequiresApproval ? "required" : "-", output::Dash(e.GitBranch), output::Dash(e.URL));
        // The arrow goes before each name but the first, giving "dev → staging → production". The
        // order is that of the list received; nothing is sorted here.
        pipeline += (pipeline.empty() ? "" : " \u2192 ") + e.Name;
    }
    if (l.Environments.size() >= 2) t.Note("Pipeline: " + pipeline);
}

void printEnvironment(App& app, const api::Environment& e, const std::string& note) {
    app.Printer().Print(e, [&](output::TableWriter& t) {
        describeEnvironment(t, e);
        // The note is written inside the table callback and is not part of `e`, so the value
        // handed to Print does not contain it.
        if (!note.empty()) t.Note(note);
    });
}

void runEnvironmentsLs(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    auto list = withEnvironmentsErr([&] { return api::ListEnvironments(*c, ctx, p.ID); });
    app.Printer().Print(list, [&](output::TableWriter& t) { environmentsTable(t, list); });
}

}  // namespace zelk::cmd
