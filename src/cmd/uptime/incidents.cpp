// zelk uptime incidents, results and run: the outages of a project's checks with their public
// texts, the recent results of one check, and a probe started by hand.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/observability/uptime.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "cmd/observability/observability.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

std::string msCell(const std::optional<int64_t>& ms) { return ms ? fmt::format("{}ms", *ms) : "-"; }

std::string statusCode(const std::optional<int64_t>& code) { return code ? std::to_string(*code) : "-"; }

void runIncidentList(std::stop_token ctx, App& app, bool openOnly) {
    auto [c, p] = app.Project(ctx);
    auto incidents = api::ListUptimeIncidents(*c, ctx, p.ID);
    if (openOnly) std::erase_if(incidents, [](const api::UptimeIncident& i) { return !i.Open(); });
    // Check names are a courtesy: without them the table shows check ids.
    std::map<std::string, std::string> names;
    try {
        for (const auto& k : api::ListUptimeChecks(*c, ctx, p.ID)) names[k.ID] = k.Name;
    } catch (const std::exception&) {
        if (ctx.stop_requested()) throw;
    }
    app.Printer().Print(incidents, [&](output::TableWriter& t) {
        t.Header("ID", "CHECK", "STATUS", "STARTED", "DURATION", "TITLE");
        for (const auto& i : incidents) {
            auto it = names.find(i.UptimeCheckID);
            std::string check = it != names.end() && !it->second.empty() ? it->second : i.UptimeCheckID;
            t.Row(i.ID, output::Dash(check), i.Status, output::Dash(i.StartedAt),
                  i.DurationSeconds ? output::Duration(std::chrono::seconds(*i.DurationSeconds)) : "-",
                  output::Dash(output::Truncate(i.Title, 50)));
        }
    });
}

struct IncidentUpdateOptions {
    std::string title, message;
};

void runIncidentUpdate(cli::Command& cmd, App& app, const IncidentUpdateOptions& o, const std::string& id) {
    bool hasTitle = cmd.Flags().Changed("title"), hasMessage = cmd.Flags().Changed("message");
    if (!hasTitle && !hasMessage) throw usageError("give --title or --message");
    std::optional<std::string> title, message;
    if (hasTitle) title = o.title;
    if (hasMessage) message = readArg(app, o.message, "--message");
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    auto incident = api::UpdateUptimeIncident(*c, ctx, p.ID, id, title, message);
    app.Printer().Print(incident, [&](output::TableWriter& t) {
        t.KV("Incident", incident.ID);
        t.KV("Status", incident.Status);
        t.KV("Title", output::Dash(incident.Title));
        t.KV("Message", output::Dash(incident.Message));
    });
}

void runResults(cli::Command& cmd, App& app, int64_t hours, const std::string& location, const std::string& ref) {
    if (hours < 1 || hours > 720) throw usageError("--hours must be between 1 and 720");
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    auto check = api::FindUptimeCheck(*c, ctx, p.ID, ref);
    auto report = api::UptimeResults(*c, ctx, p.ID, check.ID, hours, location);
    if (app.Printer().Machine()) {
        // A month of results is long: each is made into JSON only as it is written.
        std::vector<api::UptimeResult> results = std::move(report.Results);
        report.Results.clear();
        return app.Printer().printWithList(Json(report), "results", results.size(),
                                           [&results](size_t i, Json& j) { j = results[i]; });
    }
    app.Printer().Print(report, [&](output::TableWriter& t) {
        t.KV("Check", fmt::format("{} ({})", report.Check.Name, report.Check.Status));
        t.KV("Uptime", fmt::format("{} 24h, {} 7d, {} 30d", obsPercent(report.Uptime.Day),
                                   obsPercent(report.Uptime.Week), obsPercent(report.Uptime.Month)));
        if (report.AvgResponseMs24h) t.KV("Average response", fmt::format("{}ms (24h)", *report.AvgResponseMs24h));
        t.Header("CHECKED", "LOCATION", "OK", "STATUS", "RESPONSE", "ERROR");
        for (const auto& r : report.Results)
            t.Row(output::Dash(r.CheckedAt), r.Location, obsYesNo(r.OK), statusCode(r.StatusCode), msCell(r.ResponseMs),
                  output::Dash(output::Truncate(r.Error, 50)));
        int64_t open = 0;
        for (const auto& i : report.Incidents) open += i.Open() ? 1 : 0;
        if (open > 0) t.Note("{} open: `zelk uptime incidents --open`.", countLabel(open, "incident"));
    });
}

void runProbe(std::stop_token ctx, App& app, const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    auto check = api::FindUptimeCheck(*c, ctx, p.ID, ref);
    auto run = api::RunUptimeCheck(*c, ctx, p.ID, check.ID);
    app.Printer().Print(run, [&](output::TableWriter& t) {
        t.KV("Check", check.Name);
        t.KV("OK", obsYesNo(run.OK));
        t.KV("Status", statusCode(run.StatusCode));
        if (run.ResponseMs) t.KV("Response", msCell(run.ResponseMs));
        if (!run.Error.empty()) t.KV("Error", run.Error);
        t.KV("Check status", run.Check.Status);
    });
    if (!run.OK) throw api::FailedError("uptime check", check.Name, "", run.Error);
}

}  // namespace

std::unique_ptr<cli::Command> newUptimeIncidentsCmd(App& app) {
    auto openOnly = std::make_shared<bool>(false);
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "incidents";
    cmd->Short = "List the incidents of the project's checks (newest first)";
    cmd->Args = cli::NoArgs();
    cmd->Flags().BoolVar(openOnly.get(), "open", "", false, "only incidents that are not resolved");
    cmd->Run = [&app, openOnly](cli::Command& c, const std::vector<std::string>&) {
        runIncidentList(c.Context(), app, *openOnly);
    };

    auto o = std::make_shared<IncidentUpdateOptions>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update INCIDENT";
    update->Short = "Set the public title and message of an incident (shown on the status page)";
    update->Args = cli::ExactArgs(1);
    update->Flags().StringVar(&o->title, "title", "", "", "public title");
    update->Flags().StringVar(&o->message, "message", "", "", "public message (@file or - reads it)");
    update->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runIncidentUpdate(c, app, *o, args[0]);
    };
    cmd->AddCommand(std::move(update));
    return cmd;
}

std::unique_ptr<cli::Command> newUptimeResultsCmd(App& app) {
    struct Options {
        int64_t hours = 24;
        std::string location;
    };
    auto o = std::make_shared<Options>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "results CHECK";
    cmd->Short = "Recent results, uptime, daily bars and incidents of a check";
    cmd->Args = cli::ExactArgs(1);
    cmd->Flags().Int64Var(&o->hours, "hours", "", 24, "results of the last hours (1-720)");
    cmd->Flags().StringVar(&o->location, "location", "", "",
                           "only results of this location (control-plane or a region)");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runResults(c, app, o->hours, o->location, args[0]);
    };
    return cmd;
}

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
