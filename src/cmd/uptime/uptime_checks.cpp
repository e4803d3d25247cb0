// zelk uptime: the synthetic checks of a project: listing, creating, changing and deleting
// them. Incidents, results and manual probes hang under the same group.
#include <cctype>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/lookups.hpp"
#include "api/observability/uptime.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "cmd/observability/observability.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

const char* kUptimeLong =
    "An uptime check probes a path of the project's endpoint (or an absolute URL) from the Zelk\n"
    "API or from the agents of chosen regions. It is down after --failure-threshold failed probes\n"
    "in a row, which opens an incident and fires the uptime_down alert rules. Reading needs\n"
    "metrics.view, changes uptime.manage.";

const char* kUptimeExample =
    "  zelk uptime create health --path /health --interval 30s --expect 200\n"
    "  zelk uptime results health --hours 72\n"
    "  zelk uptime incidents --open";

std::string seconds(int64_t s) { return output::Duration(std::chrono::seconds(s)); }

// The flag values of one create or update command.
struct obsCheckFlags {
    std::string url, path, method, expect, bodyRegex, locations, statusPageName;
    std::vector<std::string> headers, regions;
    Duration interval{0}, timeout{0};
    int64_t failure = 0, recovery = 0, statusPageOrder = 0;
    bool enabled = true, statusPage = false;

    void register_(cli::Command& cmd) {
        auto& f = cmd.Flags();
        f.StringVar(&url, "url", "", "", "absolute URL to probe (default: a path on the project's endpoint)");
        f.StringVar(&path, "path", "", "", "path on the project's endpoint (default /)");
        f.StringVar(&method, "method", "", "", "GET, HEAD or POST (default GET)");
        f.StringArrayVar(&headers, "header", "H", {},
                         "request header \"Name: value\" (repeatable; stored write-only)");
        f.DurationVar(&interval, "interval", "", Duration{0}, "probe interval, 30s-1h (default 1m)");
        f.DurationVar(&timeout, "timeout", "", Duration{0}, "probe timeout, up to 60s (default 10s)");
        f.StringVar(&expect, "expect", "", "", "expected status: 200, 200,204, 200-399 or 2xx (default 200-399)");
        f.StringVar(&bodyRegex, "body-regex", "", "", "RE2 pattern the body must match");
        f.StringVar(&locations, "locations", "", "",
                    "control_plane (the Zelk API probes) or regions (the agents of --region)");
        f.StringArrayVar(&regions, "region", "", {},
                         "region whose agent probes (name or id, repeatable; implies --locations regions)");
        f.Int64Var(&failure, "failure-threshold", "", 0,
                   "consecutive failures that make the check down (default 3)");
        f.Int64Var(&recovery, "recovery-threshold", "", 0,
                   "consecutive successes that make it up again (default 2)");
        f.BoolVar(&enabled, "enabled", "", true, "probe the check (--enabled=false pauses it)");
        f.BoolVar(&statusPage, "status-page", "", false, "show the check on the status page");
        f.StringVar(&statusPageName, "status-page-name", "", "", "name of the check on the status page");
        f.Int64Var(&statusPageOrder, "status-page-order", "", 0, "position on the status page");
    }

    // The given flags as a request body, checked in a fixed order; regions are looked up.
    api::UptimeCheckInput input(cli::Command& cmd, const api::Client& c) const {
        auto given = [&](const char* name) { return cmd.Flags().Changed(name); };
        api::UptimeCheckInput in;
        if (given("url") && given("path")) throw usageError("give --url or --path, not both");
        if (given("url")) in.URL = url;
        if (given("path")) in.Path = path;
        if (given("body-regex")) in.BodyRegex = bodyRegex;
        if (given("expect")) in.ExpectedStatus = expect;
        if (given("status-page-name")) in.StatusPageName = statusPageName;
        if (given("method")) {
            std::string m = method;
            for (char& ch : m) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (m != "GET" && m != "HEAD" && m != "POST") throw usageError("--method must be GET, HEAD or POST");
            in.Method = m;
        }
        if (given("header")) in.Headers = obsHeaders(headers);
        if (given("interval")) in.IntervalSeconds = obsSeconds("--interval", interval, 30, 3600);
        if (given("timeout")) in.TimeoutSeconds = obsSeconds("--timeout", timeout, 1, 60);
        if (given("locations")) {
            if (locations != "control_plane" && locations != "regions")
                throw usageError("--locations must be control_plane or regions");
            in.Locations = locations;
        }
        if (given("region")) {
            if (given("locations") && locations != "regions") throw usageError("--region needs --locations regions");
            in.Locations = "regions";
            std::vector<std::string> ids;
            for (const auto& ref : regions) ids.push_back(api::FindRegion(c, cmd.Context(), ref).ID);
            in.RegionIDs = std::move(ids);
        }
        for (auto [name, value, slot] : {std::tuple{"failure-threshold", failure, &in.FailureThreshold},
                                         std::tuple{"recovery-threshold", recovery, &in.RecoveryThreshold}}) {
            if (!given(name)) continue;
            if (value < 1 || value > 20) throw usageErrorf("--{} must be between 1 and 20", name);
            *slot = value;
        }
        if (given("enabled")) in.IsEnabled = enabled;
        if (given("status-page")) in.ShowOnStatusPage = statusPage;
        if (given("status-page-order")) in.StatusPageOrder = statusPageOrder;
        return in;
    }
};

bool anySet(const api::UptimeCheckInput& in) { return Json(in).size() > 0; }

std::string probe(const api::UptimeCheck& c) { return c.Method + " " + c.Target(); }

void obsCheckDetail(output::TableWriter& t, const api::UptimeCheck& c) {
    t.KV("Name", c.Name);
    t.KV("ID", c.ID);
    t.KV("Probe", probe(c));
    t.KV("Every", seconds(c.IntervalSeconds));
    t.KV("Timeout", seconds(c.TimeoutSeconds));
    t.KV("Expected status", output::Dash(c.ExpectedStatus));
    if (!c.BodyRegex.empty()) t.KV("Body pattern", c.BodyRegex);
    std::string locations = c.Locations;
    if (locations == "regions" && !c.RegionIDs.empty())
        locations = "regions (" + fmt::format("{}", fmt::join(c.RegionIDs, ", ")) + ")";
    t.KV("Locations", output::Dash(locations));
    t.KV("Thresholds", fmt::format("down after {}, up after {}", c.FailureThreshold, c.RecoveryThreshold));
    if (!c.HeaderNames.empty())
        t.KV("Headers", fmt::format("{} (values write-only)", fmt::join(c.HeaderNames, ", ")));
    t.KV("Enabled", obsYesNo(c.IsEnabled));
    t.KV("Status page", obsYesNo(c.ShowOnStatusPage));
    t.KV("Status", c.Status);
}

void printCheck(App& app, const api::UptimeCheck& c) {
    app.Printer().Print(c, [&](output::TableWriter& t) { obsCheckDetail(t, c); });
}

void runUptimeList(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    auto checks = api::ListUptimeChecks(*c, ctx, p.ID);
    app.Printer().Print(checks, [&](output::TableWriter& t) {
        t.Header("NAME", "STATUS", "TARGET", "EVERY", "24H", "7D", "30D", "AVG", "ID");
        for (const auto& k : checks)
            t.Row(k.Name, k.IsEnabled ? k.Status : k.Status + " (paused)", output::Truncate(probe(k), 40),
                  seconds(k.IntervalSeconds), obsPercent(k.Uptime24h), obsPercent(k.Uptime7d),
                  obsPercent(k.Uptime30d), k.AvgResponseMs24h ? fmt::format("{}ms", *k.AvgResponseMs24h) : "-",
                  k.ID);
        if (checks.empty()) t.Note("No uptime checks; create one with `zelk uptime create NAME --path /health`.");
    });
}

void runUptimeCreate(cli::Command& cmd, App& app, const obsCheckFlags& f, const std::string& name) {
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    auto in = f.input(cmd, *c);
    in.Name = name;
    auto check = api::CreateUptimeCheck(*c, ctx, p.ID, in);
    app.Progress("Created uptime check {} ({} every {}).", check.Name, check.Target(),
                 seconds(check.IntervalSeconds));
    printCheck(app, check);
}

void runUptimeUpdate(cli::Command& cmd, App& app, const obsCheckFlags& f, const std::string& newName,
                     const std::string& ref) {
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    auto check = api::FindUptimeCheck(*c, ctx, p.ID, ref);
    auto in = f.input(cmd, *c);
    if (cmd.Flags().Changed("name")) in.Name = newName;
    if (!anySet(in)) throw usageError("give at least one flag to change");
    printCheck(app, api::UpdateUptimeCheck(*c, ctx, p.ID, check.ID, in));
}

void runUptimeRemove(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto [c, p] = app.Project(ctx);
    auto check = api::FindUptimeCheck(*c, ctx, p.ID, ref);
    app.confirm(fmt::format("Delete uptime check {} with its results and incidents", check.Name), yes);
    api::DeleteUptimeCheck(*c, ctx, p.ID, check.ID);
    app.Progress("Deleted uptime check {}.", check.Name);
}

}  // namespace

std::unique_ptr<cli::Command> newUptimeCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "uptime";
    group->Short = "Synthetic uptime checks of a project, their results and incidents";
    group->Long = kUptimeLong;
    group->Example = kUptimeExample;
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runUptimeList(cmd.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the checks with their uptime of 24 h, 7 d and 30 d";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runUptimeList(cmd.Context(), app); };
    group->AddCommand(std::move(ls));

    auto cf = std::make_shared<obsCheckFlags>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create NAME";
    create->Short = "Create an uptime check";
    create->Args = cli::ExactArgs(1);
    cf->register_(*create);
    create->Run = [&app, cf](cli::Command& cmd, const std::vector<std::string>& args) {
        runUptimeCreate(cmd, app, *cf, args[0]);
    };
    group->AddCommand(std::move(create));

    auto uf = std::make_shared<obsCheckFlags>();
    auto newName = std::make_shared<std::string>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update CHECK";
    update->Short = "Change an uptime check (only the flags given)";
    update->Args = cli::ExactArgs(1);
    uf->register_(*update);
    update->Flags().StringVar(newName.get(), "name", "", "", "new name");
    update->Run = [&app, uf, newName](cli::Command& cmd, const std::vector<std::string>& args) {
        runUptimeUpdate(cmd, app, *uf, *newName, args[0]);
    };
    group->AddCommand(std::move(update));

    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm CHECK";
    rm->Aliases = {"delete"};
    rm->Short = "Delete an uptime check with its results and incidents";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runUptimeRemove(cmd.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(rm));

    group->AddCommand(newUptimeIncidentsCmd(app));
    group->AddCommand(newUptimeResultsCmd(app));
    group->AddCommand(newUptimeRunCmd(app));
    return group;
}

}  // namespace zelk::cmd
