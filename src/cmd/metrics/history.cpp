// zelk metrics history: the recorded snapshots of a time window.
#include "api/client.hpp"
#include "api/observability/metrics.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/metrics/metrics.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace zelk::cmd {

namespace {

// Turns the flags into a checked time window with a granularity, fetches the snapshots recorded in
// it and prints them. historyWindow does all the checking before the project is looked up, so a
// wrong flag costs no request. People get a table in which missing counts show as a dash; machine
// output takes a separate route that keeps the points apart from the rest of the answer.
template <class I>
std::string whole(const std::optional<I>& v) {
    return v ? std::to_string(*v) : "-";
}

void historyTable(output::TableWriter& t, const api::MetricsHistory& h) {
    t.Header("TIME", "CPU CORES", "MEMORY MIB", "REQ/S", "CONCURRENCY", "PODS", "COLD STARTS");
    for (const auto& p : h.Data)
        t.Row(output::Dash(p.RecordedAt), metricsFixed(p.CPUCores, 3), metricsFixed(p.MemoryMB, 0),
              metricsFixed(p.RPS, 2), metricsFixed(p.Concurrency, 2), whole(p.PodCount), whole(p.ColdStarts));
    // The granularity and both ends come from the answer, so the note names the period the server
    // reports, not the flags. The header is printed even when there are no rows.
    if (h.Data.empty()) t.Note("No {} snapshots between {} and {}.", h.Granularity, h.From, h.To);
}

// Holds the flags as raw text. Whether a flag was given is asked of the command with Changed, not
// read from an empty string here.
struct HistoryOptions {
    std::string since, from, to, granularity;
};

// Tries a full RFC 3339 time first and a plain date second, so 2026-10-01 is accepted by the
// second parser. The flag name serves the error message only, which lets --from and --to share
// this function.
util::TimePoint metricsTime(const std::string& flag, const std::string& text) {
    if (auto t = util::parseRFC3339(text)) return *t;
    if (auto t = util::parseDate(text)) return *t;
    throw usageErrorf("--{} {} is not a time such as 2026-10-01 or 2026-10-01T12:00:00Z", flag, util::quote(text));
}

// Once historyWindow has returned it, `to` lies strictly after `from` and granularity is one of
// 1m, 5m, 1h and 1d.
struct Window {
    util::TimePoint from, to;
    std::string granularity;
};

Window historyWindow(cli::Command& c, App& app, const HistoryOptions& o) {
    Window w;
    // The clock is read once, so a --since window is exactly as long as the duration given.
    const auto now = app.Now();
    // Explicit ends and --since exclude each other. --to alone is refused because nothing would
    // set the start, while --from alone runs up to now.
    if (c.Changed("from") || c.Changed("to")) {
        if (c.Changed("since")) throw usageError("give --since or --from/--to, not both");
        if (!c.Changed("from")) throw usageError("--to needs --from");
        w.from = metricsTime("from", o.from);
        w.to = c.Changed("to") ? metricsTime("to", o.to) : now;
    } else {
        Duration span = std::chrono::hours(24);
        if (c.Changed("since")) {
            try {
                span = util::parseDuration(o.since);
            } catch (const std::exception&) {
                // A text that does not parse becomes zero, so it meets the same error as a zero or
                // negative duration.
                span = Duration::zero();
            }
            if (span <= Duration::zero())
                throw usageErrorf("--since {} is not a duration such as 6h or 72h", util::quote(o.since));
        }
        w.to = now;
        w.from = now - std::chrono::duration_cast<util::TimePoint::duration>(span);
    }
    // Equal ends fail too, as with the same date for --from and --to. So does a --from in the
    // future without --to, because the end is then now.
    if (!(w.to > w.from)) throw usageError("the end of the period must be after its start");
    if (c.Changed("granularity")) {
        if (o.granularity != "1m" && o.granularity != "5m" && o.granularity != "1h" && o.granularity != "1d")
            throw usageError("--granularity must be 1m, 5m, 1h or 1d");
        w.granularity = o.granularity;
    } else {
        const auto span = w.to - w.from;
        // The limits belong to the finer series: exactly 24 hours still gives 5m, 72 hours gives
        // 1h, and exactly 14 days (1209600 seconds) is still 1h. One second more gives 1d.
        if (span <= std::chrono::hours(24)) w.granularity = "5m";
        else if (span > std::chrono::seconds(1209600)) w.granularity = "1d";
        else w.granularity = "1h";
    }
    return w;
}

}  // namespace

std::unique_ptr<cli::Command> newMetricsHistoryCmd(App& app) {
    auto ho = std::make_shared<HistoryOptions>();
    auto history = std::make_unique<cli::Command>();
    history->Use = "history";
    history->Short = "Recorded snapshots: CPU, memory, requests per second, concurrency, pods, cold starts";
    history->Long =
        "Recorded snapshots of the project in a time window.\n\n"
        "The window is --since back from now (24h when nothing is given), or --from up to --to (now without --to);\n"
        "--from and --to take an RFC 3339 time or a date (YYYY-MM-DD, midnight UTC), --since a duration such as\n"
        "6h or 72h. The end must be after the start.\n\n"
        "--granularity picks the series: 1m, 5m, 1h or 1d. Without it a window of up to 24 hours shows 5m, one of\n"
        "more than 14 days 1d, and anything in between 1h.\n\n"
        "Needs metrics.view.";
    history->Args = cli::NoArgs();
    auto& hf = history->Flags();
    hf.StringVar(&ho->since, "since", "", "", "snapshots of the last duration (default 24h)");
    hf.StringVar(&ho->from, "from", "", "", "start (RFC 3339 or YYYY-MM-DD)");
    hf.StringVar(&ho->to, "to", "", "", "end (RFC 3339 or YYYY-MM-DD; default: now)");
    hf.StringVar(&ho->granularity, "granularity", "", "", "1m, 5m, 1h or 1d (default: from the period's length)");
    history->Run = [&app, ho](cli::Command& c, const std::vector<std::string>&) {
        auto w = historyWindow(c, app, *ho);
        auto ctx = c.Context();
        auto [client, p] = app.Project(ctx);
        auto h = api::ProjectMetricsHistory(*client, ctx, p.ID, w.from, w.to, w.granularity);
        const output::Printer& printer = app.Printer();
        if (printer.Machine()) {
            // A month of points is long: each is made into JSON only as it is written.
            std::vector<api::MetricPoint> points = std::move(h.Data);
            // The points now live in their own vector. With the list in h emptied, Json(h) holds
            // just the surrounding fields and the points are not converted twice.
            h.Data.clear();
            return printer.printWithList(Json(h), "data", points);
        }
        printer.Print(h, [&](output::TableWriter& t) { historyTable(t, h); });
    };
    return history;
}

}  // namespace zelk::cmd
