// zelk metrics: the summary of a period, the recorded snapshots of a window and live readings
// of a deployment.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/deployments.hpp"
#include "api/errors.hpp"
#include "api/observability/metrics.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/observability/obs_text.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

using Figure = std::optional<api::FlexFloat>;

// The figure with `places` decimals, or "-" when absent.
std::string fixed(const Figure& v, int places) { return v ? decimalFixed(v->value, 0, places) : "-"; }

// Prints recorded and live metrics of a project in three commands: a summary of a fixed period,
// the snapshots of a time window and current readings of one deployment. The handlers check their
// flags first, then resolve the project, fetch one API object and give it to the Printer along
// with a function that draws its table. Figures are optional throughout, and the small text
// helpers turn an absent one into a dash so that it is not mistaken for zero. The history command
// first reduces its flags to a Window, while the live command can repeat its reading in a loop
// until it is stopped.
template <class I>
std::string whole(const std::optional<I>& v) {
    return v ? std::to_string(*v) : "-";
}

// The compact span of the tables ("1m", "1h", "2d"), rounded down.
std::string msText(int64_t ms) { return output::Duration(std::chrono::milliseconds(ms)); }

// The input is MiB multiplied by milliseconds, and an hour has 3,600,000 of those. 512 MiB held
// for two hours is 3,686,400,000, which gives 1024 MiB-hours and, as the limit is inclusive,
// prints as "1.00 GiB-hours"; half of that prints as "512.0 MiB-hours".
std::string memoryTimeText(int64_t mibMs) {
    const double mibHours = static_cast<double>(mibMs) / 3600000.0;
    if (mibHours >= 1024) return decimalFixed(mibHours / 1024, 0, 2) + " GiB-hours";
    return decimalFixed(mibHours, 0, 1) + " MiB-hours";
}

// The unit "/s" is joined to the number and other units get a space: "2.50/s" but "0.125 cores".
// An absent figure drops its unit too.
std::string unitText(const Figure& v, int places, const std::string& unit) {
    if (!v) return "-";
    return decimalFixed(v->value, 0, places) + (unit == "/s" ? "" : " ") + unit;
}

void metricsSummaryDetail(output::TableWriter& t, const std::string& project, const api::MetricsSummary& s) {
    const auto& m = s.Metrics;
    const auto& ss = s.Sessions;
    t.KV("Project", project);
    t.KV("Period", fmt::format("the last {} days ({} samples)", m.PeriodDays, m.SampleCount));
    // Without samples the averages and peaks have nothing behind them, so these lines are left out
    // and a note closes the table. Sessions are counted separately and are still shown.
    if (m.SampleCount > 0) {
        t.KV("CPU", fmt::format("{} cores on average, {} at most", fixed(m.AvgCPU, 3), fixed(m.MaxCPU, 3)));
        t.KV("Memory",
             fmt::format("{} MiB on average, {} MiB at most", fixed(m.AvgMemoryMB, 0), fixed(m.MaxMemoryMB, 0)));
        t.KV("Requests", fmt::format("{}/s on average, {}/s at most", fixed(m.AvgRPS, 2), fixed(m.MaxRPS, 2)));
        t.KV("Cold starts", std::to_string(m.TotalColdStarts));
    }
    std::string sessions = std::to_string(ss.TotalSessions);
    // Averages and totals are added from the first session on; with none the line is a bare "0"
    // and the size line below is skipped.
    if (ss.TotalSessions >= 1)
        sessions += fmt::format(" ({} cold), {} on average, {} in total", ss.ColdStarts, msText(ss.AvgDurationMS),
                                msText(ss.TotalDurationMS));
    t.KV("Sessions", sessions);
    if (ss.TotalSessions >= 1)
        t.KV("Session size × time",
             fmt::format("{} of vCPU time, {} of memory (the deployment's size for the sessions' pod time)",
                         msText(ss.TotalCPUMS), memoryTimeText(ss.TotalMemoryMBMS)));
    if (m.SampleCount == 0) t.Note("No metrics were recorded in this period.");
}

void liveMetricsDetail(output::TableWriter& t, const std::string& project, const std::string& deployment,
                       const api::DeploymentMetrics& m, bool quick) {
    t.KV("Project", project);
    t.KV("Deployment", deployment);
    t.KV("CPU", unitText(m.CPU, 3, "cores"));
    t.KV("Memory", unitText(m.MemoryMB, 0, "MiB"));
    t.KV("Requests", unitText(m.RPS, 2, "/s"));
    // A quick reading leaves the hourly averages out of the request, so their lines are dropped
    // instead of showing dashes that would look like missing data.
    if (!quick) {
        t.KV("CPU, last hour", unitText(m.CPUAvg1h, 3, "cores on average"));
        t.KV("Memory, last hour", unitText(m.MemoryAvg1hMB, 0, "MiB on average"));
    }
    // Appears when the three current figures are all absent. A figure that is present with the
    // value zero counts as a reading and suppresses the note.
    if (!m.CPU && !m.MemoryMB && !m.RPS)
        t.Note("The region has no reading: no pod of the deployment runs (scaled to zero), or the region has no "
               "Prometheus.");
}

void historyTable(output::TableWriter& t, const api::MetricsHistory& h) {
    t.Header("TIME", "CPU CORES", "MEMORY MIB", "REQ/S", "CONCURRENCY", "PODS", "COLD STARTS");
    for (const auto& p : h.Data)
        t.Row(output::Dash(p.RecordedAt), fixed(p.CPUCores, 3), fixed(p.MemoryMB, 0), fixed(p.RPS, 2),
              fixed(p.Concurrency, 2), whole(p.PodCount), whole(p.ColdStarts));
    // Names the granularity and bounds from the server's answer, which tells the reader what
    // window was searched.
    if (h.Data.empty()) t.Note("No {} snapshots between {} and {}.", h.Granularity, h.From, h.To);
}

struct HistoryOptions {
    std::string since, from, to, granularity;
};

// Tries a full RFC 3339 time first, then a plain date. The flag's name is passed without its
// dashes and serves the error message alone.
util::TimePoint metricsTime(const std::string& flag, const std::string& text) {
    if (auto t = util::parseRFC3339(text)) return *t;
    if (auto t = util::parseDate(text)) return *t;
    throw usageErrorf("--{} {} is not a time such as 2026-10-01 or 2026-10-01T12:00:00Z", flag, util::quote(text));
}

// The resolved request of the history command. When historyWindow returns one, its end is later
// than its start and its granularity is set.
struct Window {
    util::TimePoint from, to;
    std::string granularity;
};

// Decides by which flags were given, not by whether their values are empty, so an explicit empty
// value is parsed and not mistaken for a missing flag.
Window historyWindow(cli::Command& c, App& app, const HistoryOptions& o) {
    Window w;
    // Read once, so that both ends of a --since window are measured from the same instant and the
    // span is exactly the one asked for.
    const auto now = app.Now();
    if (c.Changed("from") || c.Changed("to")) {
        // The two ways of naming a window exclude each other. An end alone is refused because it
        // leaves the start open, while a start alone runs up to now.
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
                // An unreadable duration is turned into zero, so that it meets the same error as a
                // zero or negative one just below.
                span = Duration::zero();
            }
            if (span <= Duration::zero())
                throw usageErrorf("--since {} is not a duration such as 6h or 72h", util::quote(o.since));
        }
        w.to = now;
        w.from = now - std::chrono::duration_cast<util::TimePoint::duration>(span);
    }
    // Also refuses equal ends, for example the same date in --from and --to, since both mean the
    // same midnight.
    if (!(w.to > w.from)) throw usageError("the end of the period must be after its start");
    if (c.Changed("granularity")) {
        if (o.granularity != "1m" && o.granularity != "5m" && o.granularity != "1h" && o.granularity != "1d")
            throw usageError("--granularity must be 1m, 5m, 1h or 1d");
        w.granularity = o.granularity;
    } else {
        // Both limits belong to the finer series: exactly 24 hours gives 5m and exactly 14 days
        // (1,209,600 seconds) gives 1h. A window of three days gets 1h and one of fifteen days 1d.
        const auto span = w.to - w.from;
        if (span <= std::chrono::hours(24)) w.granularity = "5m";
        else if (span > std::chrono::seconds(1209600)) w.granularity = "1d";
        else w.granularity = "1h";
    }
    return w;
}

// A zero watch means a single reading, and an empty deployment means the project's current one.
struct LiveOptions {
    std::string deployment;
    bool quick = false;
    Duration watch{};
};

void runMetricsLive(cli::Command& c, App& app, const LiveOptions& o) {
    // Zero is let through as "no watch". Negative intervals fall under the one-second minimum and
    // are refused with the short ones, so the loop below cannot spin without a pause.
    if (o.watch != Duration::zero() && o.watch < std::chrono::seconds(1))
        throw usageError("--watch must be at least 1s");
    auto ctx = c.Context();
    auto [client, p] = app.Project(ctx);
    std::string deployment = o.deployment;
    // Looked up once, ahead of the loop. A watch therefore stays on the deployment it started
    // with, even if another one goes live meanwhile.
    if (deployment.empty()) {
        auto d = api::CurrentDeployment(*client, ctx, p.ID);
        if (!d) throw api::NotFoundError("deployment of project", p.Name);
        deployment = d->ID;
    }
    while (true) {
        api::DeploymentMetrics m;
        try {
            m = api::GetDeploymentMetrics(*client, ctx, p.ID, deployment, o.quick);
        } catch (const std::exception&) {
            // A stop request can make the call in progress fail. During a watch that is the normal
            // way to end, so the command returns quietly; an error without a stop request, or in a
            // single reading, is passed on.
            if (o.watch > Duration::zero() && ctx.stop_requested()) return;
            throw;
        }
        // Runs once per reading, so a watch produces a series of complete outputs, not one growing
        // table.
        app.Printer().Print(m, [&](output::TableWriter& t) { liveMetricsDetail(t, p.Name, deployment, m, o.quick); });
        if (o.watch <= Duration::zero()) return;
        // The pause takes the stop token, and a false result ends the watch without an error.
        if (!api::sleepFor(ctx, o.watch)) return;
    }
}

}  // namespace

std::unique_ptr<cli::Command> newMetricsCmd(App& app) {
    auto period = std::make_shared<std::string>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "metrics";
    cmd->Short = "Recorded metrics of the project: CPU, memory, requests, cold starts, sessions";
    cmd->Long =
        "Recorded metrics of the project over the last 7, 30 or 90 days: average and peak CPU in cores, memory in\n"
        "MiB and requests per second, cold starts, and the deployment sessions: how long the workload ran and its\n"
        "size for that time, as vCPU time and memory MiB- or GiB-hours, as metering counts it.\n\n"
        "See `zelk metrics history` for the recorded snapshots and `zelk metrics live` for current use.\n\n"
        "Needs metrics.view.";
    cmd->Args = cli::NoArgs();
    cmd->Flags().StringVar(period.get(), "period", "", "7d", "7d, 30d or 90d");
    cmd->Run = [&app, period](cli::Command& c, const std::vector<std::string>&) {
        int days = 0;
        // An empty value is treated like the default of seven days. Other spellings, such as
        // "14d", are refused before the project is resolved.
        if (*period == "7d" || period->empty()) days = 7;
        else if (*period == "30d") days = 30;
        else if (*period == "90d") days = 90;
        else throw usageError("--period must be 7d, 30d or 90d");
        auto ctx = c.Context();
        auto [client, p] = app.Project(ctx);
        auto s = api::ProjectMetricsSummary(*client, ctx, p.ID, days);
        app.Printer().Print(s, [&](output::TableWriter& t) { metricsSummaryDetail(t, p.Name, s); });
    };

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
        // The window is settled first, so contradictory or unreadable flags are reported without a
        // metrics request. The command itself is passed along because historyWindow asks it which
        // flags were given.
        auto w = historyWindow(c, app, *ho);
        auto ctx = c.Context();
        auto [client, p] = app.Project(ctx);
        auto h = api::ProjectMetricsHistory(*client, ctx, p.ID, w.from, w.to, w.granularity);
        app.Printer().Print(h, [&](output::TableWriter& t) { historyTable(t, h); });
    };
    cmd->AddCommand(std::move(history));

    // The flags below write into this object through plain pointers, and the handler's captured
    // copy keeps it alive once this function has returned.
    auto lo = std::make_shared<LiveOptions>();
    auto live = std::make_unique<cli::Command>();
    live->Use = "live";
    live->Short = "What the live deployment uses right now: CPU, memory, requests per second";
    live->Long =
        "What the live deployment uses right now, read from the region's Prometheus: CPU in cores, memory in MiB,\n"
        "requests per second over the last minute, and the averages of the last hour.\n\n"
        "--quick leaves the averages out and answers faster; --deployment picks another deployment than the live\n"
        "one. --watch reads again at that interval until Ctrl+C, with one JSON document per reading under -o json.\n"
        "A dash is a value the region has no reading for: no pods running (scaled to zero) or no Prometheus.\n\n"
        "Needs metrics.view.";
    live->Args = cli::NoArgs();
    auto& lf = live->Flags();
    lf.StringVar(&lo->deployment, "deployment", "", "", "deployment id (default: the live deployment)");
    lf.BoolVar(&lo->quick, "quick", "", false, "current values only, without the hourly averages");
    lf.DurationVar(&lo->watch, "watch", "w", Duration::zero(), "read again at this interval (at least 1s) until interrupted");
    live->Run = [&app, lo](cli::Command& c, const std::vector<std::string>&) { runMetricsLive(c, app, *lo); };
    cmd->AddCommand(std::move(live));
    return cmd;
}

}  // namespace zelk::cmd
