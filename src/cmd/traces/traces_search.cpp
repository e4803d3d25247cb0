/*
 * Turns the search flags into a filter, runs the search and prints the traces found. The flags are
 * first bound to the fields of obsTraceFlags, parsing fills them, and filter then checks them and
 * resolves the times against the app's clock. runTraceSearch calls filter before it looks up the
 * project, so a bad flag fails without a request.
 */
#include "cmd/traces/traces_search.hpp"

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/observability/traces.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

namespace {

// An RFC 3339 time, or a duration back from now; empty: no bound.
std::optional<util::TimePoint> obsTime(App& app, const std::string& flag, const std::string& text) {
    std::string s(util::trimSpace(text));
    if (s.empty()) return std::nullopt;
    // The exact time is tried first; only text that is not one is read as a duration.
    if (auto t = util::parseRFC3339(s)) return *t;
    try {
        Duration d = parseDays(s);
        // With 6h at 14:00 this gives 08:00. The cast brings the duration to the clock's own unit.
        return app.Now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    } catch (const Error&) {
    }
    throw usageErrorf("{} {} is neither a duration (15m, 6h, 7d) nor an RFC 3339 time", flag, util::quote(s));
}

void searchTable(output::TableWriter& t, const api::TraceSearch& s) {
    t.Header("TRACE ID", "START", "ROOT", "PATH", "STATUS", "DURATION", "COLD START");
    for (const auto& tr : s.Traces) {
        // Reads service: name, or just the name when no service is known.
        std::string root = tr.RootService.empty() ? tr.RootName : tr.RootService + ": " + tr.RootName;
        std::string status = tr.StatusCode ? std::to_string(*tr.StatusCode) : "-";
        // Appended to the code or the dash, so a failed trace without a code reads "- error".
        if (tr.Error) status += " error";
        t.Row(tr.TraceID, obsClock(tr.StartMs), output::Dash(output::Truncate(root, 40)), output::Dash(tr.Path),
              status, tr.DurationMs ? obsMs(*tr.DurationMs) : "-", tr.IsColdStart() ? "yes" : "");
    }
    if (s.Traces.empty()) t.Note("No traces in this time range. Tracing is switched on with `zelk traces enable`.");
}

}  // namespace

void obsTraceFlags::register_(cli::Command& cmd) {
    auto& f = cmd.Flags();
    f.StringVar(&since, "since", "", "1h",
                "traces from this time on: a duration back from now (15m, 6h, 7d) or RFC 3339");
    f.StringVar(&until, "until", "", "",
                "traces up to this time: a duration back from now or RFC 3339 (default: now)");
    f.StringVar(&status, "status", "", "", "all, error (5xx and timeouts) or ok");
    f.DurationVar(&minDuration, "min-duration", "", Duration{0},
                  "only traces whose server span took at least this long (250ms)");
    f.StringVar(&path, "path", "", "", "part of the request path");
    f.IntVar(&limit, "limit", "", 50, "at most this many traces (1-200)");
}

api::TraceFilter obsTraceFlags::filter(App& app) const {
    if (!status.empty() && status != "all" && status != "error" && status != "ok")
        throw usageError("--status must be all, error or ok");
    if (limit < 1 || limit > 200) throw usageError("--limit must be between 1 and 200");
    if (minDuration < Duration::zero()) throw usageError("--min-duration must not be negative");
    api::TraceFilter f;
    // The count is in nanoseconds and the filter wants milliseconds: 250ms is 250000000, divided
    // by 1e6 gives 250.
    f.MinDurationMs = static_cast<double>(minDuration.count()) / 1e6;
    f.From = obsTime(app, "--since", since);
    f.To = obsTime(app, "--until", until);
    // Compared as points in time, so --since 6h --until 2h passes and the reverse fails; equal
    // times are refused too. A missing bound skips the check.
    if (f.From && f.To && !(*f.From < *f.To)) throw usageError("--since must be before --until");
    f.Status = status;
    f.Path = path;
    f.Limit = limit;
    return f;
}

void runTraceSearch(std::stop_token ctx, App& app, const obsTraceFlags& flags) {
    auto filter = flags.filter(app);
    auto [c, project] = app.Project(ctx);
    auto found = api::SearchTraces(*c, ctx, project.ID, filter);
    app.Printer().Print(found, [&](output::TableWriter& t) { searchTable(t, found); });
}

}  // namespace zelk::cmd
