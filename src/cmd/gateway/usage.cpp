// zelk gateway usage: the calls the gateways let through and refused, the functions' answers
// and their latency, per period or per consumer, key or route.
#include <algorithm>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/gateways/consumers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/gateway/gateway.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"

namespace zelk::cmd {

namespace {

// Asks the API for usage counts that match a filter and prints them as a table with totals. The
// flags fill UsageOptions, and runUsage turns them into the filter, with the gateway and route
// resolved to ids where a gateway is given. The answer's own grouping, not the flag, then decides
// the header and the label of each row. Percentiles that the answer leaves out are shown as a
// dash.
const char* kUsageLong =
    "Usage of your gateways' API (UTC; the current hour grows until it ends). REFUSED counts\n"
    "401, 403 and 429 answers of the gateway. ERRORS counts 5xx answers of the function and calls\n"
    "that got no answer; P50 / P95 / P99 are the latencies (ms) until the function's answer\n"
    "started. -o json gives the API's answer for your invoicing, with the status classes and bytes.";

struct UsageOptions {
    // `by` starts as "day", the same default that the flag has; empty strings mean no filter on
    // that field.
    std::string gateway, consumer, key, route, since, until, by = "day";
};

// An empty optional means that there is no value and gives "-"; a latency of 0 is a value and is
// printed as a number.
std::string latency(const std::optional<double>& ms) { return ms ? util::plainDecimal(*ms) : "-"; }

// The first cell of a row, by the answer's grouping.
std::string usageLabel(const api::UsageRow& row, const std::string& groupBy) {
    if (groupBy == "key") {
        // The name and prefix are preferred; when the row carries only an id, the id stands in,
        // and without either a dash.
        if (row.Key) return row.Key->Name + " " + row.Key->Prefix + "…";
        return row.KeyID.empty() ? "-" : row.KeyID;
    }
    if (groupBy == "route") return row.Path.empty() ? "-" : row.Path;
    if (groupBy == "consumer") {
        // The cases go from most to least known: the consumer's record, then the subject, then a
        // bare id. A consumer Acme with the external id 42 reads "Acme (42)".
        if (row.Consumer) {
            std::string label = row.Consumer->Name;
            if (!row.Consumer->ExternalID.empty()) label += " (" + row.Consumer->ExternalID + ")";
            return label;
        }
        if (!row.Subject.empty()) return "subject " + row.Subject;
        // An id without a consumer record is labelled as that of a deleted consumer, so its calls
        // still get a row of their own.
        if (!row.ConsumerID.empty()) return row.ConsumerID + " (deleted)";
        return "(no consumer)";
    }
    // The time groupings hour, day and month end here, as does a grouping not handled above.
    return row.Period;
}

void runUsage(std::stop_token ctx, App& app, const UsageOptions& o) {
    // Starts with the flags as typed; the gateway and route are refined below once a client is
    // there. The flag names passed to auditTime tell --since and --until apart.
    api::APIUsageFilter filter{.ConsumerID = o.consumer,
                               .KeyID = o.key,
                               .RouteID = o.route,
                               .From = auditTime("--since", o.since),
                               .To = auditTime("--until", o.until),
                               .GroupBy = o.by};
    static const std::vector<std::string> groupings = {"hour", "day", "month", "consumer", "key", "route"};
    // Checked before any request. The match is exact, so "Day" is refused.
    if (std::find(groupings.begin(), groupings.end(), o.by) == groupings.end())
        throw usageError("--by must be hour, day, month, consumer, key or route");
    auto client = app.Client();
    // Only with a gateway can a route path be looked up; without one, RouteID stays the text typed
    // and has to be an id.
    if (!o.gateway.empty()) {
        auto g = resolveGateway(ctx, *client, o.gateway);
        filter.GatewayID = g.ID;
        // A route the gateway does not have is sent as it is: it may be an id of a removed one.
        if (!o.route.empty()) try {
                // Assigned only if the lookup succeeds. On a usageError the filter keeps the typed
                // text; other exceptions are not caught here.
                filter.RouteID = resolveRoute(g, o.route).ID;
            } catch (const usageError&) {
            }
    }
    auto usage = api::GetAPIUsage(*client, ctx, filter);
    app.Printer().Print(usage, [&](output::TableWriter& t) {
        // The first column takes its title from the answer's grouping, the same value that
        // usageLabel gets, so title and labels agree.
        t.Header(util::asciiUpper(usage.GroupBy), "REQUESTS", "REFUSED", "RATE LIMITED", "OVER QUOTA", "ERRORS", "P50", "P95", "P99");
        for (const auto& row : usage.Data) {
            const auto& n = row.Counts;
            t.Row(usageLabel(row, usage.GroupBy), std::to_string(n.Requests), std::to_string(n.Refused()),
                  std::to_string(n.RateLimited), std::to_string(n.QuotaExceeded), std::to_string(n.Errors),
                  latency(n.LatencyP50MS), latency(n.LatencyP95MS), latency(n.LatencyP99MS));
        }
        // The totals come from the answer; they are not summed from the rows here.
        const auto& total = usage.Totals;
        t.Note("{} to {}: {} let through, {} refused.", usage.From, usage.To, total.Requests, total.Refused());
        // Without any answer from a function there are no errors or latencies to report, so the
        // second note is left out.
        if (total.Responses > 0)
            t.Note("The functions answered {}: {} error(s), p50 {} ms, p95 {} ms, p99 {} ms.", total.Responses,
                   total.Errors, latency(total.LatencyP50MS), latency(total.LatencyP95MS),
                   latency(total.LatencyP99MS));
    });
}

}  // namespace

// Builds the command and binds its flags to an object that Run shares; `app` is held by reference
// and must outlive the command.
std::unique_ptr<cli::Command> newGatewayUsageCmd(App& app) {
    auto o = std::make_shared<UsageOptions>();
    auto usage = std::make_unique<cli::Command>();
    usage->Use = "usage";
    usage->Short = "Calls let through and refused, answers and latency, per hour / day / month or per consumer / key / route";
    usage->Long = kUsageLong;
    usage->Example =
        "  zelk gateway usage --gateway eu-1 --by consumer --since 30d\n"
        "  zelk gateway usage --consumer con_123 --by day --since 2026-10-01 --until 2026-11-01";
    usage->Args = cli::NoArgs();
    auto& f = usage->Flags();
    f.StringVar(&o->gateway, "gateway", "", "", "gateway (id, region or host)");
    f.StringVar(&o->consumer, "consumer", "", "", "consumer id");
    f.StringVar(&o->key, "key", "", "", "key id");
    f.StringVar(&o->route, "route", "", "", "route id (or path with --gateway)");
    f.StringVar(&o->since, "since", "", "", "from: RFC 3339, a date or a duration back (30d; default 7d)");
    f.StringVar(&o->until, "until", "", "", "to: RFC 3339, a date or a duration back");
    f.StringVar(&o->by, "by", "", "day", "hour, day, month, consumer, key or route");
    usage->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) { runUsage(cmd.Context(), app, *o); };
    return usage;
}

}  // namespace zelk::cmd
