// zelk metrics: the summary of a period (the group shows it); the recorded snapshots and live
// readings are its subcommands.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/observability/metrics.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/metrics/metrics.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// The compact span of the tables ("1m", "1h", "2d"), rounded down.
std::string msText(int64_t ms) { return output::Duration(util::saturatingDuration(ms, std::chrono::milliseconds(1))); }

// Turns MiB multiplied by milliseconds into hours by dividing by 3,600,000, the milliseconds in an
// hour. From 1024 MiB-hours the figure moves to GiB-hours with two decimals instead of one. For
// example, 512 MiB held for 4 hours is 7,372,800,000, which is 2048 MiB-hours and so is shown as 2
// in GiB-hours.
std::string memoryTimeText(int64_t mibMs) {
    const double mibHours = static_cast<double>(mibMs) / 3600000.0;
    if (mibHours >= 1024) return decimalFixed(mibHours / 1024, 0, 2) + " GiB-hours";
    return decimalFixed(mibHours, 0, 1) + " MiB-hours";
}

// Writes the table form of the summary. Samples and sessions are counted separately, so each group
// of rows is guarded by its own count: a period can have sessions without samples, and the other
// way round.
void metricsSummaryDetail(output::TableWriter& t, const std::string& project, const api::MetricsSummary& s) {
    const auto& m = s.Metrics;
    const auto& ss = s.Sessions;
    t.KV("Project", project);
    t.KV("Period", fmt::format("the last {} days ({} samples)", m.PeriodDays, m.SampleCount));
    // Without samples there is nothing to average, so these rows are left out and the note at the
    // end explains the gap.
    if (m.SampleCount > 0) {
        t.KV("CPU", fmt::format("{} cores on average, {} at most", metricsFixed(m.AvgCPU, 3),
                                metricsFixed(m.MaxCPU, 3)));
        t.KV("Memory", fmt::format("{} MiB on average, {} MiB at most", metricsFixed(m.AvgMemoryMB, 0),
                                   metricsFixed(m.MaxMemoryMB, 0)));
        t.KV("Requests", fmt::format("{}/s on average, {}/s at most", metricsFixed(m.AvgRPS, 2),
                                     metricsFixed(m.MaxRPS, 2)));
        t.KV("Cold starts", std::to_string(m.TotalColdStarts));
    }
    // The count is shown even when it is 0; the details in brackets and the averages are added
    // only from one session up.
    std::string sessions = std::to_string(ss.TotalSessions);
    if (ss.TotalSessions >= 1)
        sessions += fmt::format(" ({} cold), {} on average, {} in total", ss.ColdStarts, msText(ss.AvgDurationMS),
                                msText(ss.TotalDurationMS));
    t.KV("Sessions", sessions);
    // The totals are already multiplied by size: vCPU-milliseconds read as a plain time span,
    // MiB-milliseconds go through memoryTimeText.
    if (ss.TotalSessions >= 1)
        t.KV("Session size × time",
             fmt::format("{} of vCPU time, {} of memory (the deployment's size for the sessions' pod time)",
                         msText(ss.TotalCPUMS), memoryTimeText(ss.TotalMemoryMBMS)));
    if (m.SampleCount == 0) t.Note("No metrics were recorded in this period.");
}

}  // namespace

// Builds the group command, which prints the summary itself when no subcommand is given. The flag
// is written through a raw pointer into period, and the shared pointer captured by Run keeps that
// string alive after this function returns. app is captured by reference and must outlive the
// command.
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
        // The period is checked before the project is resolved, so a wrong value ends as a usage
        // error without asking for metrics.
        int days = 0;
        // An explicitly empty --period counts as the default of 7 days.
        if (*period == "7d" || period->empty()) days = 7;
        else if (*period == "30d") days = 30;
        else if (*period == "90d") days = 90;
        else throw usageError("--period must be 7d, 30d or 90d");
        auto ctx = c.Context();
        auto [client, p] = app.Project(ctx);
        auto s = api::ProjectMetricsSummary(*client, ctx, p.ID, days);
        // The printer gets both the summary itself and a callback for the table; the callback
        // refers to locals of this function, so it has to run before Print returns.
        app.Printer().Print(s, [&](output::TableWriter& t) { metricsSummaryDetail(t, p.Name, s); });
    };

    cmd->AddCommand(newMetricsHistoryCmd(app));
    cmd->AddCommand(newMetricsLiveCmd(app));
    return cmd;
}

}  // namespace zelk::cmd
