// `zelk sandbox metrics`: active and warm sandboxes, pool hits and start times, or the
// Prometheus text.
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/sandbox/sandbox_admin.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/sandbox/sandbox.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Prints sandbox metrics in one of two ways, which runMetrics chooses between. With --prometheus
// the text goes straight to app.Out, past the printer, so flags that shape the normal output are
// refused. Otherwise the window is checked, a region is resolved to its id, and the result goes to
// the printer, with key and value lines for the table form. Both ways check their flags before
// they ask for a client, so a usage error costs no request.
struct MetricsOptions {
    std::string window = "24h", region;
    bool allOrgs = false, prometheus = false;
};

void runMetrics(std::stop_token ctx, App& app, cli::Command& c, const MetricsOptions& o) {
    if (o.prometheus) {
        if (app.Printer().Machine())
            throw usageError("--prometheus prints the Prometheus text format; leave out -o");
        // The window is tested with Changed because it holds 24h by default and its value can't
        // show whether the flag was given. Even an explicit --window 24h is therefore refused
        // here.
        if (c.Flags().Changed("window") || !o.region.empty() || o.allOrgs)
            throw usageError("--prometheus takes no --window, --region or --all-organizations");
        auto client = app.Client();
        api::WriteSandboxPrometheus(*client, ctx, *app.Out);
        return;
    }
    // An empty window passes this check and is handed on as it is.
    if (!o.window.empty() && o.window != "1h" && o.window != "24h" && o.window != "7d" && o.window != "30d")
        throw usageError("--window must be 1h, 24h, 7d or 30d");
    auto client = app.Client();
    api::SandboxMetricsOptions mo{.Window = o.window, .AllTenants = o.allOrgs};
    // The user may give a name or an id, but the query takes an id, so the region is looked up
    // first. Without --region there is no lookup.
    if (!o.region.empty()) mo.Region = api::FindRegion(*client, ctx, o.region).ID;
    auto m = api::GetSandboxMetrics(*client, ctx, mo);
    app.Printer().Print(m, [&](output::TableWriter& t) {
        t.KV("Window", m.Window);
        t.KV("Active sandboxes", std::to_string(m.Active));
        t.KV("Warm sandboxes", std::to_string(m.Warm));
        // The hit rate is a fraction that may be absent: 0.875 prints as 87.5 %, a rate of 0 as
        // 0.0 %, and an absent one as a dash.
        std::string rate = m.Pool.HitRate ? fmt::format("{:.1f} %", *m.Pool.HitRate * 100) : "-";
        t.KV("Warm pool", fmt::format("{} hits, {} misses, hit rate {}", m.Pool.Hits, m.Pool.Misses, rate));
        t.KV("Starts from a pool",
             fmt::format("{}, {} ms on average", m.Starts.PoolHit, m.StartTime.PoolHit.AverageMS()));
        t.KV("Cold starts", fmt::format("{}, {} ms on average", m.Starts.Cold, m.StartTime.Cold.AverageMS()));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newSandboxMetricsCmd(App& app) {
    auto c = std::make_unique<cli::Command>();
    auto o = std::make_shared<MetricsOptions>();
    c->Use = "metrics";
    c->Short = "Active and warm sandboxes, warm pool hit rate and start times";
    c->Long =
        "Active and warm sandboxes, the warm pool hit rate and the average start time from a pool\n"
        "and cold, for your organization (--all-organizations: every organization, for platform\n"
        "administrators). --prometheus prints the installation's sandbox metrics in the Prometheus\n"
        "text format instead, as the scrape endpoint serves them (platform administrators; on a\n"
        "single-tenant installation every user with sandboxes.manage).";
    c->Example =
        "  zelk sandbox metrics --window 7d --region eu-1\n"
        "  zelk sandbox metrics --prometheus | grep zelk_sandbox";
    c->Args = cli::NoArgs();
    auto& f = c->Flags();
    f.StringVar(&o->window, "window", "", "24h", "1h, 24h, 7d or 30d");
    f.StringVar(&o->region, "region", "", "", "only this region (name or id)");
    f.BoolVar(&o->allOrgs, "all-organizations", "", false, "every organization together (platform administrators)");
    f.BoolVar(&o->prometheus, "prometheus", "", false,
              "print the installation's sandbox metrics in the Prometheus text format");
    // The flags write through plain pointers into the options. The shared pointer copied into Run
    // keeps them alive after this function returns; app is held by reference and must outlive the
    // command.
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) {
        runMetrics(cmd.Context(), app, cmd, *o);
    };
    return c;
}

}  // namespace zelk::cmd
