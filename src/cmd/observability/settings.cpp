// zelk traces status, enable and disable, and switching request replay on and off: the
// project's observability settings, and the redeploy a change may need.
#include <cmath>

#include "api/client.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"
#include "api/observability/settings.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/observability/observability.hpp"
#include "cmd/deploy_steps/redeploy.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Both values matter only when a stored change needs a redeploy: finishSwitch passes them to
// redeployIfLive and otherwise ignores them.
struct SwitchOptions {
    bool noDeploy = false;
    Duration timeout{};
};

// The flags write through pointers into `o`, so it must outlive the command's parsing. Callers
// keep it in a shared_ptr that their Run lambda also holds.
void addSwitchFlags(cli::Command& cmd, SwitchOptions& o) {
    auto& f = cmd.Flags();
    f.BoolVar(&o.noDeploy, "no-deploy", "", false, "only save; the next deployment picks the change up");
    f.DurationVar(&o.timeout, "timeout", "", std::chrono::minutes(10), "how long to wait for the redeploy");
}

// Shared by traces status and finishSwitch, so a switch that needs no redeploy ends with the same
// table that status prints.
void obsSettingsTable(output::TableWriter& t, const api::Project& p, const api::ProjectObservability& s) {
    t.KV("Project", p.Name);
    t.KV("Tracing", s.TracingEnabled ? "on" : "off");
    t.KV("Sample ratio", util::plainDecimal(s.TracingSampleRatio));
    // RegionTracing may be absent; both region rows are then left out rather than shown empty.
    if (s.RegionTracing) {
        t.KV("Region backend", s.RegionTracing->Mode + " (" + s.RegionTracing->Status + ")");
        t.KV("Traces searchable", yesNo(s.RegionTracing->Queryable));
    }
    t.KV("Request replay", s.ReplayEnabled ? "on" : "off");
    // Either flag is enough: a project with replay on still shows its limits when replay is not
    // available to it, and one with replay off shows them when it could be switched on.
    if (s.ReplayEnabled || s.ReplayAvailable) {
        t.KV("Max body", std::to_string(s.ReplayMaxBodyBytes) + " bytes");
        t.KV("Retention", std::to_string(s.ReplayRetentionDays) + " days");
        t.KV("Redacted headers", joinOrDash(s.ReplayRedactHeaders));
        t.KV("Redacted query", joinOrDash(s.ReplayRedactQuery));
        t.KV("Replays go to", output::Dash(s.ReplayTarget));
    }
    if (!s.ReplayAvailable) t.Note("Request replay works for code runtimes with an http or queue trigger.");
}

// After a stored change: the redeploy when the server asks for one, else the new settings.
void finishSwitch(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                  const api::ProjectObservability& s, const SwitchOptions& o) {
    // This path returns before the settings table, so after a redeploy request the output is left
    // to redeployIfLive. It is called even with --no-deploy, which it receives as an argument.
    if (s.RequiresRedeploy) return redeployIfLive(ctx, app, c, p, o.noDeploy, o.timeout);
    app.Printer().Print(s, [&](output::TableWriter& t) { obsSettingsTable(t, p, s); });
}

// The setting is sent before any redeploy starts, so a redeploy that fails or times out comes
// after the change was made. An empty `ratio` is passed on as absent, not as 0 or 1.
void obsSetTracing(std::stop_token ctx, App& app, bool enabled, std::optional<double> ratio, const SwitchOptions& o) {
    auto [c, p] = app.Project(ctx);
    auto s = api::SetTracing(*c, ctx, p.ID, enabled, ratio);
    // The ratio printed comes from the server's answer, because the caller may have given none.
    if (enabled) app.Progress("Tracing of {} is on (sample ratio {}).", p.Name, util::plainDecimal(s.TracingSampleRatio));
    else app.Progress("Tracing of {} is off.", p.Name);
    finishSwitch(ctx, app, *c, p, s, o);
}

// Serves both replay enable and replay disable; `body.Enabled` tells them apart. The message
// reports the state in the answer, not the one asked for.
void obsSetReplay(std::stop_token ctx, App& app, const api::ReplaySettings& body, const SwitchOptions& o) {
    auto [c, p] = app.Project(ctx);
    auto s = api::SetReplay(*c, ctx, p.ID, body);
    app.Progress("Request replay of {} is {}.", p.Name, s.ReplayEnabled ? "on" : "off");
    finishSwitch(ctx, app, *c, p, s, o);
}

// The two numbers repeat the defaults registered in newReplayEnableCmd, so change them together.
// They are sent only when the user gives the flag.
struct ReplayEnableOptions {
    SwitchOptions sw;
    int64_t maxBodyBytes = 65536;
    int64_t retentionDays = 7;
    std::vector<std::string> redactHeaders, redactQuery;
};

// Copies just the flags the user typed into the request. An omitted flag leaves its field unset
// instead of sending the command's default as if it had been chosen. Range checks come before
// obsSetReplay, so a bad value fails without a request.
void runReplayEnable(cli::Command& cmd, App& app, const ReplayEnableOptions& o) {
    api::ReplaySettings body{.Enabled = true};
    if (cmd.Changed("max-body-bytes")) {
        // Both ends are allowed: 0 and 1048576 (1024 * 1024) pass, while -1 and 1048577 are
        // refused.
        if (o.maxBodyBytes < 0 || o.maxBodyBytes > 1048576)
            throw usageError("--max-body-bytes must be between 0 and 1048576");
        body.MaxBodyBytes = o.maxBodyBytes;
    }
    if (cmd.Changed("retention-days")) {
        if (o.retentionDays < 1 || o.retentionDays > 30) throw usageError("--retention-days must be between 1 and 30");
        body.RetentionDays = o.retentionDays;
    }
    // Whether the flag was given decides, not whether the list has entries, so the request can
    // tell "not mentioned" from a list the user set.
    if (cmd.Changed("redact-header")) body.RedactHeaders = o.redactHeaders;
    if (cmd.Changed("redact-query")) body.RedactQuery = o.redactQuery;
    obsSetReplay(cmd.Context(), app, body, o.sw);
}

}  // namespace

// Only reads: it fetches the settings and prints them, with no redeploy and no switch flags.
std::unique_ptr<cli::Command> newTracesStatusCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "status";
    cmd->Short = "Show the tracing and request replay settings of the project";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>&) {
        auto ctx = c.Context();
        auto [client, p] = app.Project(ctx);
        auto s = api::GetProjectObservability(*client, ctx, p.ID);
        app.Printer().Print(s, [&](output::TableWriter& t) { obsSettingsTable(t, p, s); });
    };
    return cmd;
}

std::unique_ptr<cli::Command> newTracesEnableCmd(App& app) {
    struct Options {
        SwitchOptions sw;
        double ratio = 1;
    };
    // Shared ownership keeps the options alive after this function returns: the flags point into
    // them and the Run lambda holds a copy of the pointer. `app` is captured by reference and must
    // outlive the command.
    auto o = std::make_shared<Options>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "enable";
    cmd->Short = "Switch tracing on and redeploy the live version (--no-deploy: the next deployment applies it)";
    cmd->Args = cli::NoArgs();
    cmd->Flags().Float64Var(&o->ratio, "sample-ratio", "", 1,
                            "share of traces recorded, 0-1 (default: the project's ratio, 1 for a new one)");
    addSwitchFlags(*cmd, o->sw);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) {
        std::optional<double> ratio;
        // Without this check the flag's default of 1 would be sent each time, and a project set to
        // 0.25 would go to 1 on a plain `traces enable`.
        if (c.Changed("sample-ratio")) {
            // Written as a negated range so that NaN is refused too: each comparison with NaN is
            // false, so testing `< 0 || > 1` would let it through.
            if (!(o->ratio >= 0 && o->ratio <= 1)) throw usageError("--sample-ratio must be between 0 and 1");
            ratio = o->ratio;
        }
        obsSetTracing(c.Context(), app, true, ratio, o->sw);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newTracesDisableCmd(App& app) {
    auto o = std::make_shared<SwitchOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "disable";
    cmd->Short = "Switch tracing off and redeploy the live version";
    cmd->Args = cli::NoArgs();
    addSwitchFlags(*cmd, *o);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) {
        // No ratio goes along when tracing is switched off, so the request does not mention one.
        obsSetTracing(c.Context(), app, false, std::nullopt, *o);
    };
    return cmd;
}

std::unique_ptr<cli::Command> newReplayEnableCmd(App& app) {
    auto o = std::make_shared<ReplayEnableOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "enable";
    cmd->Short = "Capture failed requests from the next deployment on (redeploys the live version)";
    cmd->Args = cli::NoArgs();
    auto& f = cmd->Flags();
    // These defaults show in the help, but runReplayEnable sends a value only if its flag was
    // given.
    f.Int64Var(&o->maxBodyBytes, "max-body-bytes", "", 65536, "request and response bodies are cut at this size");
    f.Int64Var(&o->retentionDays, "retention-days", "", 7, "days a capture is kept (1-30)");
    f.StringArrayVar(&o->redactHeaders, "redact-header", "", {},
                     "header never captured, on top of the built-in list (repeatable; replaces the project's list)");
    f.StringArrayVar(&o->redactQuery, "redact-query", "", {},
                     "query parameter whose value is replaced (repeatable; replaces the project's list)");
    addSwitchFlags(*cmd, o->sw);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runReplayEnable(c, app, *o); };
    return cmd;
}

std::unique_ptr<cli::Command> newReplayDisableCmd(App& app) {
    auto o = std::make_shared<SwitchOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "disable";
    cmd->Short = "Stop capturing failed requests (redeploys the live version)";
    cmd->Args = cli::NoArgs();
    addSwitchFlags(*cmd, *o);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) {
        // Only Enabled is set here; the limits and redaction lists stay unset in the request.
        obsSetReplay(c.Context(), app, api::ReplaySettings{.Enabled = false}, *o);
    };
    return cmd;
}

}  // namespace zelk::cmd
