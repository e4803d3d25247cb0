// zelk metrics live: what the live deployment uses right now, read once or again and again.
#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/deployments/deployments.hpp"
#include "api/errors.hpp"
#include "api/observability/metrics.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/metrics/metrics.hpp"
#include "cmd/observability_views/obs_text.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

using Figure = std::optional<api::FlexFloat>;

// Reads the current figures of one deployment and prints them, once or in a loop at the --watch
// interval. The deployment is settled before the loop, either from the flag or by asking for the
// current one, so a watch stays on it even if another goes live meanwhile. Each reading is fetched
// anew and drawn by liveMetricsDetail, with a dash where a figure is missing. An interrupt during
// a watch counts as its normal end, not as a failure.
std::string unitText(const Figure& v, int places, const std::string& unit) {
    if (!v) return "-";
    // \"/s\" is joined to the number, while \"cores\" and \"MiB\" follow after a space.
    return decimalFixed(v->value, 0, places) + (unit == "/s" ? "" : " ") + unit;
}

void liveMetricsDetail(output::TableWriter& t, const std::string& project, const std::string& deployment,
                       const api::DeploymentMetrics& m, bool quick) {
    t.KV("Project", project);
    t.KV("Deployment", deployment);
    t.KV("CPU", unitText(m.CPU, 3, "cores"));
    t.KV("Memory", unitText(m.MemoryMB, 0, "MiB"));
    t.KV("Requests", unitText(m.RPS, 2, "/s"));
    // With --quick the averages were not asked for, so their rows are left out instead of showing
    // dashes that would look like missing readings.
    if (!quick) {
        t.KV("CPU, last hour", unitText(m.CPUAvg1h, 3, "cores on average"));
        t.KV("Memory, last hour", unitText(m.MemoryAvg1hMB, 0, "MiB on average"));
    }
    // Shown only when all three current figures are missing. A reading of zero is still a reading
    // and does not bring up the note; one missing figure just shows its dash.
    if (!m.CPU && !m.MemoryMB && !m.RPS)
        t.Note("The region has no reading: no pod of the deployment runs (scaled to zero), or the region has no "
               "Prometheus.");
}

// A watch of zero stands for a single reading, which is also the flag's default.
struct LiveOptions {
    std::string deployment;
    bool quick = false;
    Duration watch{};
};

void runMetricsLive(cli::Command& c, App& app, const LiveOptions& o) {
    // Zero passes because it means no watch. 500ms is refused, and so is a negative interval, as
    // both lie below one second.
    if (o.watch != Duration::zero() && o.watch < std::chrono::seconds(1))
        throw usageError("--watch must be at least 1s");
    auto ctx = c.Context();
    auto [client, p] = app.Project(ctx);
    std::string deployment = o.deployment;
    if (deployment.empty()) {
        auto d = api::CurrentDeployment(*client, ctx, p.ID);
        // Without a current deployment there is nothing to read, so the command ends here with a
        // not-found error naming the project.
        if (!d) throw api::NotFoundError("deployment of project", p.Name);
        api::requireID(*d, "deployment");
        deployment = d->ID;
    }
    while (true) {
        api::DeploymentMetrics m;
        try {
            m = api::GetDeploymentMetrics(*client, ctx, p.ID, deployment, o.quick);
        } catch (const std::exception&) {
            // A request cut short by the interrupt surfaces as an exception, and in a watch that
            // ends the command quietly. Other failures are thrown on, so one failed reading also
            // ends a watch.
            if (o.watch > Duration::zero() && ctx.stop_requested()) return;
            throw;
        }
        app.Printer().Print(m, [&](output::TableWriter& t) { liveMetricsDetail(t, p.Name, deployment, m, o.quick); });
        if (o.watch <= Duration::zero()) return;
        // A false result means the wait did not run its course, and the command then returns
        // without an error.
        if (!api::sleepFor(ctx, o.watch)) return;
    }
}

}  // namespace

std::unique_ptr<cli::Command> newMetricsLiveCmd(App& app) {
    // Filled by flag parsing after this function has returned; the Run lambda's copy keeps the
    // options alive until then.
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
    return live;
}

}  // namespace zelk::cmd
