/*
 * Turns the command line of an uptime check into a request body, and shows checks as one record or
 * as a list. A command binds its flags with register_ before parsing and calls input() afterwards,
 * which copies only the flags the user gave and throws a usage error on the first bad one. The two
 * printing functions hand the printer both the data and a callback that fills a table. They share
 * probe and uptimeSeconds, so a check reads the same in the detail and in the list.
 */
#include "cmd/uptime/uptime_checks.hpp"

#include <cctype>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/observability/uptime.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/words.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Joins the method and the target with a space: "GET" and "/health" give "GET /health". The detail
// prints it whole, the list cuts it to 40.
std::string probe(const api::UptimeCheck& c) { return c.Method + " " + c.Target(); }

void obsCheckDetail(output::TableWriter& t, const api::UptimeCheck& c) {
    t.KV("Name", c.Name);
    t.KV("ID", c.ID);
    t.KV("Probe", probe(c));
    t.KV("Every", uptimeSeconds(c.IntervalSeconds));
    t.KV("Timeout", uptimeSeconds(c.TimeoutSeconds));
    t.KV("Expected status", output::Dash(c.ExpectedStatus));
    // An unset pattern gets no row, while an unset expected status above keeps its row and shows a
    // dash.
    if (!c.BodyRegex.empty()) t.KV("Body pattern", c.BodyRegex);
    std::string locations = c.Locations;
    // The text is extended in a local copy, so the record stays as received. With the ids "r1" and
    // "r2" the row reads "regions (r1, r2)"; another value, or no ids, passes through unchanged.
    if (locations == "regions" && !c.RegionIDs.empty())
        locations = "regions (" + fmt::format("{}", fmt::join(c.RegionIDs, ", ")) + ")";
    t.KV("Locations", output::Dash(locations));
    t.KV("Thresholds", fmt::format("down after {}, up after {}", c.FailureThreshold, c.RecoveryThreshold));
    if (!c.HeaderNames.empty())
        t.KV("Headers", fmt::format("{} (values write-only)", fmt::join(c.HeaderNames, ", ")));
    t.KV("Enabled", util::yesNo(c.IsEnabled));
    t.KV("Status page", util::yesNo(c.ShowOnStatusPage));
    t.KV("Status", c.Status);
}

}  // namespace

// The count comes from a record and is not range-checked here, so it is scaled by
// saturatingDuration instead of a plain multiplication, which a huge value could overflow.
std::string uptimeSeconds(int64_t s) { return output::Duration(util::saturatingDuration(s, std::chrono::seconds(1))); }

// Only an absent value gives the dash; a measured 0 still prints "0ms".
std::string uptimeMsCell(const std::optional<int64_t>& ms) { return ms ? fmt::format("{}ms", *ms) : "-"; }

std::string uptimeStatusCode(const std::optional<int64_t>& code) { return code ? std::to_string(*code) : "-"; }

// The flags keep pointers to the fields of this object, so it must stay alive and in place until
// the command has run. The defaults named in the help texts are not filled in here: a flag left
// out stays out of the request.
void obsCheckFlags::register_(cli::Command& cmd) {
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

// Starts from an empty request and sets a field only when its flag was given, so an update can
// leave the rest of a check alone. The region lookup needs the client and may send requests; the
// URL, method, interval and timeout checks come before it and can fail without one.
api::UptimeCheckInput obsCheckFlags::input(cli::Command& cmd, const api::Client& c) const {
    // Changed tells a flag given with its default from one left out: --enabled=true is sent, no
    // --enabled at all is not.
    auto given = [&](const char* name) { return cmd.Flags().Changed(name); };
    api::UptimeCheckInput in;
    if (given("url") && given("path")) throw usageError("give --url or --path, not both");
    if (given("url")) in.URL = url;
    if (given("path")) in.Path = path;
    if (given("body-regex")) in.BodyRegex = bodyRegex;
    if (given("expect")) in.ExpectedStatus = expect;
    if (given("status-page-name")) in.StatusPageName = statusPageName;
    if (given("method")) {
        // Upper-casing comes before the comparison, so "post" is accepted and sent as "POST".
        const std::string m = util::asciiUpper(method);
        if (m != "GET" && m != "HEAD" && m != "POST") throw usageError("--method must be GET, HEAD or POST");
        in.Method = m;
    }
    if (given("header")) in.Headers = obsHeaders(headers);
    // The bounds are in seconds: 30 to 3600 is the 30s-1h of the help text.
    if (given("interval")) in.IntervalSeconds = obsSeconds("--interval", interval, 30, 3600);
    if (given("timeout")) in.TimeoutSeconds = obsSeconds("--timeout", timeout, 1, 60);
    if (given("locations")) {
        if (locations != "control_plane" && locations != "regions")
            throw usageError("--locations must be control_plane or regions");
        in.Locations = locations;
    }
    if (given("region")) {
        // --region alone switches the locations to regions. Together with --locations
        // control_plane it contradicts itself and is refused before a region is looked up.
        if (given("locations") && locations != "regions") throw usageError("--region needs --locations regions");
        in.Locations = "regions";
        std::vector<std::string> ids;
        // Each reference is resolved in the order given, and nothing here drops a repeated region.
        for (const auto& ref : regions) ids.push_back(api::FindRegion(c, cmd.Context(), ref).ID);
        in.RegionIDs = std::move(ids);
    }
    // Each tuple pairs a flag name with its parsed value and the address of the request field, so
    // both thresholds share one range check and one message. A given 0 or 21 is refused, 1 and 20
    // pass, and a flag left out skips the check although its value is 0.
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

void printUptimeCheck(App& app, const api::UptimeCheck& c) {
    app.Printer().Print(c, [&](output::TableWriter& t) { obsCheckDetail(t, c); });
}

void runUptimeList(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    auto checks = api::ListUptimeChecks(*c, ctx, p.ID);
    app.Printer().Print(checks, [&](output::TableWriter& t) {
        t.Header("NAME", "STATUS", "TARGET", "EVERY", "24H", "7D", "30D", "AVG", "ID");
        // A paused check keeps its last status with a mark, as in "up (paused)".
        for (const auto& k : checks)
            t.Row(k.Name, k.IsEnabled ? k.Status : k.Status + " (paused)", output::Truncate(probe(k), 40),
                  uptimeSeconds(k.IntervalSeconds), obsPercent(k.Uptime24h), obsPercent(k.Uptime7d),
                  obsPercent(k.Uptime30d), k.AvgResponseMs24h ? fmt::format("{}ms", *k.AvgResponseMs24h) : "-",
                  k.ID);
        // The note is written inside the table callback, below a header without rows, so it
        // belongs to the table and not to the printed data.
        if (checks.empty()) t.Note("No uptime checks; create one with `zelk uptime create NAME --path /health`.");
    });
}

}  // namespace zelk::cmd
