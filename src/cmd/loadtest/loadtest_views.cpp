/*
 * Turns load tests fetched from the API into terminal output: a key and value sheet for one test,
 * or a table with a column per completed test for a list. printLoadTest and runLoadTestList give
 * the app's printer both the API object and a callback that fills a TableWriter, so the layout
 * code here serves the table form alone. A list request is checked against its limit before the
 * project is resolved and the tests are fetched. Measurements the API left out show as a dash,
 * which keeps them apart from a real zero.
 */
#include "cmd/loadtest/loadtest.hpp"

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/observability/loadtests.hpp"
#include "api/projects/projects_types.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

std::string msOrDash(const std::optional<double>& v) { return v ? obsMs(*v) : "-"; }

template <class I>
std::string countOrDash(const std::optional<I>& v) {
    return v ? std::to_string(*v) : "-";
}

// The fraction as a percentage, rounded half up to two decimals: 0.0123 gives "1.23%".
std::string loadTestPercent(double fraction) { return decimalShort(fraction, 2, 2) + "%"; }

std::string reqPerSecond(double rps) { return decimalShort(rps, 0, 1); }

// The first block needs only the test itself, so it also works for one that is queued or running.
// Without Results the sheet ends there, which keeps the dereference below valid.
void loadTestDetail(output::TableWriter& t, const api::LoadTest& lt) {
    t.KV("Load test", lt.ID);
    t.KV("Status", lt.Status);
    t.KV("Request", lt.Method + " " + lt.URL);
    t.KV("Load", fmt::format("{} users for {}", lt.Users, loadTestSpan(lt.DurationSeconds)));
    if (!lt.StartedAt.empty()) t.KV("Started", lt.StartedAt);
    if (!lt.FinishedAt.empty()) t.KV("Finished", lt.FinishedAt);
    if (!lt.Error.empty()) t.KV("Error", lt.Error);
    if (!lt.Results) return;
    const auto& r = *lt.Results;
    const auto& l = r.LatencyMs;
    t.KV("Latency", fmt::format("p50 {}, p95 {}, p99 {}, max {}", msOrDash(l.P50), msOrDash(l.P95), msOrDash(l.P99),
                                msOrDash(l.Max)));
    t.KV("Requests", fmt::format("{} ({}/s)", r.Requests, reqPerSecond(r.RPS)));
    t.KV("Errors", fmt::format("{} ({} requests)", loadTestPercent(r.ErrorRate), r.FailedRequests));
    t.KV("Pods at peak", countOrDash(r.PodsPeak) + (r.PodsSource == "sessions" ? " (from the function sessions)" : ""));
    t.KV("Cold starts", countOrDash(r.ColdStarts));
}

void loadTestCompare(output::TableWriter& t, const api::LoadTestList& l) {
    // Holds pointers into l.Tests, so the list must stay alive and unchanged until the last row is
    // written.
    std::vector<const api::LoadTest*> done;
    for (const auto& lt : l.Tests) {
        // Requiring Results here is what lets the row callbacks below dereference them unchecked.
        // A test that is over but not completed gets neither a column nor a Running line.
        if (lt.Status == "completed" && lt.Results) done.push_back(&lt);
        else if (!lt.Done()) t.KV("Running", fmt::format("{} ({}, {} {})", lt.ID, lt.Status, lt.Method, lt.URL));
    }
    t.KV("Today", fmt::format("{} of {} tests", l.Options.UsedToday, l.Options.DailyLimit));
    if (done.empty()) {
        t.Note("No completed load test yet; run one with `zelk loadtest run /path --users 10 --duration 30s`.");
        return;
    }
    std::vector<std::string> header{"METRIC"};
    // Columns are headed by the last eight characters of the ID to stay narrow: "lt_0123456789"
    // becomes "23456789".
    for (const auto* lt : done) header.push_back(lt->ID.size() <= 8 ? lt->ID : lt->ID.substr(lt->ID.size() - 8));
    t.Header(header);
    // Builds one row by applying cell to the tests in the order of done, the same order as the
    // header, so columns line up. Each callback has its own type, hence the auto parameter.
    auto row = [&](const std::string& label, auto cell) {
        std::vector<std::string> cells{label};
        for (const auto* lt : done) cells.push_back(cell(*lt));
        t.Row(cells);
    };
    row("when", [](const api::LoadTest& lt) { return output::Dash(lt.FinishedAt); });
    row("request", [](const api::LoadTest& lt) { return output::Truncate(lt.Method + " " + lt.Path, 24); });
    row("load", [](const api::LoadTest& lt) {
        return fmt::format("{} × {}", lt.Users, loadTestSpan(lt.DurationSeconds));
    });
    row("p50", [](const api::LoadTest& lt) { return msOrDash(lt.Results->LatencyMs.P50); });
    row("p95", [](const api::LoadTest& lt) { return msOrDash(lt.Results->LatencyMs.P95); });
    row("p99", [](const api::LoadTest& lt) { return msOrDash(lt.Results->LatencyMs.P99); });
    row("errors", [](const api::LoadTest& lt) { return loadTestPercent(lt.Results->ErrorRate); });
    row("req/s", [](const api::LoadTest& lt) { return reqPerSecond(lt.Results->RPS); });
    row("pods", [](const api::LoadTest& lt) { return countOrDash(lt.Results->PodsPeak); });
    row("cold starts", [](const api::LoadTest& lt) { return countOrDash(lt.Results->ColdStarts); });
}

}  // namespace

// The length is the server's number: one past what a duration holds shows as the longest.
std::string loadTestSpan(int64_t s) { return output::Duration(util::saturatingDuration(s, std::chrono::seconds(1))); }

void printLoadTest(App& app, const api::LoadTest& lt) {
    app.Printer().Print(lt, [&](output::TableWriter& t) { loadTestDetail(t, lt); });
}

void runLoadTestList(std::stop_token ctx, App& app, int64_t limit) {
    // Both ends are allowed. Checking first means a bad value fails as a usage error before any
    // request.
    if (limit < 1 || limit > 50) throw usageError("--limit must be between 1 and 50");
    auto [client, p] = app.Project(ctx);
    auto l = api::ListLoadTests(*client, ctx, p.ID, limit);
    app.Printer().Print(l, [&](output::TableWriter& t) { loadTestCompare(t, l); });
}

}  // namespace zelk::cmd
