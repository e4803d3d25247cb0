// zelk uptime results: the recent results of one check, its uptime and open incidents.
#include <fmt/format.h>
#include "api/client.hpp"
#include "api/observability/uptime.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "cmd/uptime/uptime.hpp"
#include "cmd/uptime/uptime_checks.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Shows one check's recent results with its uptime and a count of open incidents. The reference is
// resolved to a check first, then a single report is fetched for the chosen hours and location.
// From there the path splits: machine formats stream the result list, while the table view prints
// summary rows, one row per result and a closing note.
void runResults(cli::Command& cmd, App& app, int64_t hours, const std::string& location, const std::string& ref) {
    // Both ends are allowed; 720 hours are 30 days. Checking first means a bad value costs no
    // request.
    if (hours < 1 || hours > 720) throw usageError("--hours must be between 1 and 720");
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    auto check = api::FindUptimeCheck(*c, ctx, p.ID, ref);
    auto report = api::UptimeResults(*c, ctx, p.ID, check.ID, hours, location);
    if (app.Printer().Machine()) {
        // A month of results is long: each is made into JSON only as it is written.
        std::vector<api::UptimeResult> results = std::move(report.Results);
        // A moved-from vector has no guaranteed content, so it is cleared before the report
        // becomes JSON; the results are handed to printWithList separately, under the "results"
        // key.
        report.Results.clear();
        return app.Printer().printWithList(Json(report), "results", results);
    }
    app.Printer().Print(report, [&](output::TableWriter& t) {
        t.KV("Check", fmt::format("{} ({})", report.Check.Name, report.Check.Status));
        t.KV("Uptime", fmt::format("{} 24h, {} 7d, {} 30d", obsPercent(report.Uptime.Day),
                                   obsPercent(report.Uptime.Week), obsPercent(report.Uptime.Month)));
        // The average is optional, and the row is left out without it.
        if (report.AvgResponseMs24h) t.KV("Average response", fmt::format("{}ms (24h)", *report.AvgResponseMs24h));
        t.Header("CHECKED", "LOCATION", "OK", "STATUS", "RESPONSE", "ERROR");
        for (const auto& r : report.Results)
            t.Row(output::Dash(r.CheckedAt), r.Location, util::yesNo(r.OK), uptimeStatusCode(r.StatusCode),
                  uptimeMsCell(r.ResponseMs), output::Dash(output::Truncate(r.Error, 50)));
        int64_t open = 0;
        // Resolved incidents in the report are not counted, and with none open the note is
        // dropped.
        for (const auto& i : report.Incidents) open += i.Open() ? 1 : 0;
        if (open > 0) t.Note("{} open: `zelk uptime incidents --open`.", countLabel(open, "incident"));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newUptimeResultsCmd(App& app) {
    struct Options {
        // The same default is given to Int64Var below; keep the two equal.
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
    // The closure shares ownership of o, whose fields the flags write to, so the local Options
    // type outlives this call.
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runResults(c, app, o->hours, o->location, args[0]);
    };
    return cmd;
}

}  // namespace zelk::cmd
