// `zelk global-dns`: the global zone of global projects, its delegation records and the DNS
// server of every region that runs one; writing the zone to the servers on demand.
#include "cmd/global_dns.hpp"

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/global/global_dns.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/tables.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

// Builds `zelk global-dns` as a group that shows the global zone, with `status` as the spelled-out
// form of the same view and `sync` to write the zone on demand. A status run fetches the zone
// once, then hands that one value to the printer together with a function that lays it out as a
// table. A sync run only queues the work, so its result shows up in a later status as the time of
// the last sync. Both requests go through withGlobalDNS, which turns the not-supported error into
// a plain one.
std::string geoipShort(const std::optional<api::GlobalDNSGeoIP>& g) {
    if (!g) return "-";
    return output::Dash(g->Status) + " (" + output::Dash(g->Source) + ")";
}

namespace {

// Keeps "not known" apart from "no": an absent value gives "-", while a present false gives "no".
std::string yesNoDash(const std::optional<bool>& b) {
    if (!b) return "-";
    return *b ? "yes" : "no";
}

void globalDNSTable(output::TableWriter& t, const api::GlobalDNS& z) {
    t.KV("Zone", z.Zone.empty() ? "- (set the platform's base domain first)" : z.Zone);
    t.KV("TLS", output::Dash(z.TLS));
    std::string updates;
    // The update server is given as a region id, so its name is looked up among the servers.
    // Without a match the name stays empty and the row is left out.
    for (const auto& s : z.Servers)
        if (s.RegionID == z.UpdateRegionID) updates = s.RegionName;
    if (!updates.empty()) t.KV("DNS-01 updates", updates);
    const auto& d = z.Delegation;
    // Built up from up to three parts: status X with label Y and message Z gives "X (Y): Z".
    // Without a label or a message that part is dropped, and a blank status starts the text with
    // "-".
    std::string delegation = output::Dash(d.Status);
    if (auto label = lookup(delegationLabels, d.Status)) delegation += " (" + std::string(*label) + ")";
    if (!d.Message.empty()) delegation += ": " + d.Message;
    t.KV("Delegation", delegation);
    if (z.LastSyncAt) t.KV("Last sync", output::Age(z.LastSyncAt->At) + " ago");
    for (const auto& r : d.Records) t.KV("Parent zone record", r.Name + " " + r.Type + " " + r.Value);

    t.Header("REGION", "STATUS", "ADDRESS", "NAME SERVER", "REACHABLE", "ZONE", "CERTIFICATE", "GEOIP");
    for (const auto& s : z.Servers)
        t.Row(s.RegionName, s.Status, output::Dash(s.Address), output::Dash(s.NSName), yesNoDash(s.Reachable),
              output::Dash(s.SyncStatus), output::Dash(s.TLSStatus), geoipShort(s.GeoIP));
    // The hint refers to the record rows printed above the table, so it appears only when there
    // are some.
    if (!d.Records.empty())
        t.Note("Create the parent zone records once: the NS records delegate {}, the address records are their glue.",
               output::Dash(z.Zone));
    if (z.Servers.empty())
        t.Note("No region has global DNS yet: zelk regions global-dns enable REGION installs a server.");
}

void runGlobalDNSStatus(std::stop_token ctx, App& app) {
    auto c = app.Client();
    // The fetch ends before printing starts, so a failed request leaves no half-printed view.
    api::GlobalDNS z = withGlobalDNS([&] { return api::GetGlobalDNS(*c, ctx); });
    app.Printer().Print(z, [&](output::TableWriter& t) { globalDNSTable(t, z); });
}

void runGlobalDNSSync(std::stop_token ctx, App& app) {
    auto c = app.Client();
    withGlobalDNS([&] { api::SyncGlobalDNS(*c, ctx); });
    app.Progress("Zone sync queued.");
    // The request returns no data, so this small object, {"queued": true}, is the machine form of
    // the answer.
    Json doc = {{"queued", true}};
    app.Printer().Print(doc, [](output::TableWriter& t) { t.Note("zelk global-dns shows when the servers were synced."); });
}

}  // namespace

// The commands keep a reference to app, so it must outlive the returned tree. The group owns its
// subcommands once they are moved into it.
std::unique_ptr<cli::Command> newGlobalDNSCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "global-dns";
    group->Short = "The global zone of global projects: its delegation records and DNS servers";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runGlobalDNSStatus(c.Context(), app); };

    auto status = std::make_unique<cli::Command>();
    status->Use = "status";
    status->Aliases = {"get", "show"};
    status->Short = "Show the zone, the delegation records and the servers";
    status->Args = cli::NoArgs();
    status->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runGlobalDNSStatus(c.Context(), app); };
    group->AddCommand(std::move(status));

    auto sync = std::make_unique<cli::Command>();
    sync->Use = "sync";
    sync->Short = "Write the zone to every server now (regions.manage)";
    sync->Args = cli::NoArgs();
    sync->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runGlobalDNSSync(c.Context(), app); };
    group->AddCommand(std::move(sync));
    return group;
}

}  // namespace zelk::cmd
