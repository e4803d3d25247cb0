/*
 * Stores a change of the tracing or replay settings and carries it through to the running project.
 * Both setters follow one path: look up the project, send the change, report the new state, then
 * let finishSwitch choose between a redeploy and the settings table. The server's answer, not the
 * request, drives the report and that choice.
 */
#include "cmd/traces/traces_settings.hpp"

#include <cmath>

#include "api/client.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"
#include "api/observability/settings.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/deploy_steps/redeploy.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// After a stored change: the redeploy when the server asks for one, else the new settings.
void finishSwitch(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                  const api::ProjectObservability& s, const SwitchOptions& o) {
    // Just one of the two happens: when a redeploy is required, the settings are not printed here,
    // and --no-deploy is handed on for redeployIfLive to deal with.
    if (s.RequiresRedeploy) return redeployIfLive(ctx, app, c, p, o.noDeploy, o.timeout);
    app.Printer().Print(s, [&](output::TableWriter& t) { obsSettingsTable(t, p, s); });
}

}  // namespace

// The flags keep pointers into the given options, so these must live as long as the command.
void addSwitchFlags(cli::Command& cmd, SwitchOptions& o) {
    auto& f = cmd.Flags();
    f.BoolVar(&o.noDeploy, "no-deploy", "", false, "only save; the next deployment picks the change up");
    f.DurationVar(&o.timeout, "timeout", "", std::chrono::minutes(10), "how long to wait for the redeploy");
}

void obsSettingsTable(output::TableWriter& t, const api::Project& p, const api::ProjectObservability& s) {
    t.KV("Project", p.Name);
    t.KV("Tracing", s.TracingEnabled ? "on" : "off");
    t.KV("Sample ratio", util::plainDecimal(s.TracingSampleRatio));
    // The region part is optional; its rows are left out when the answer has none.
    if (s.RegionTracing) {
        t.KV("Region backend", s.RegionTracing->Mode + " (" + s.RegionTracing->Status + ")");
        t.KV("Traces searchable", yesOrBlank(s.RegionTracing->Queryable));
    }
    t.KV("Request replay", s.ReplayEnabled ? "on" : "off");
    // A project that has replay on still shows its limits even if replay is not available to it;
    // with both false the rows would say nothing.
    if (s.ReplayEnabled || s.ReplayAvailable) {
        t.KV("Max body", std::to_string(s.ReplayMaxBodyBytes) + " bytes");
        t.KV("Retention", std::to_string(s.ReplayRetentionDays) + " days");
        t.KV("Redacted headers", joinOrDash(s.ReplayRedactHeaders));
        t.KV("Redacted query", joinOrDash(s.ReplayRedactQuery));
        t.KV("Replays go to", output::Dash(s.ReplayTarget));
    }
    if (!s.ReplayAvailable) t.Note("Request replay works for code runtimes with an http or queue trigger.");
}

void obsSetTracing(std::stop_token ctx, App& app, bool enabled, std::optional<double> ratio, const SwitchOptions& o) {
    auto [c, p] = app.Project(ctx);
    auto s = api::SetTracing(*c, ctx, p.ID, enabled, ratio);
    // The ratio is taken from the answer because the argument may be empty, as when tracing is
    // switched on without one.
    if (enabled) app.Progress("Tracing of {} is on (sample ratio {}).", p.Name, util::plainDecimal(s.TracingSampleRatio));
    else app.Progress("Tracing of {} is off.", p.Name);
    finishSwitch(ctx, app, *c, p, s, o);
}

void obsSetReplay(std::stop_token ctx, App& app, const api::ReplaySettings& body, const SwitchOptions& o) {
    auto [c, p] = app.Project(ctx);
    auto s = api::SetReplay(*c, ctx, p.ID, body);
    // Says what the server now holds, which is why the answer is read and not body.
    app.Progress("Request replay of {} is {}.", p.Name, s.ReplayEnabled ? "on" : "off");
    finishSwitch(ctx, app, *c, p, s, o);
}

}  // namespace zelk::cmd
