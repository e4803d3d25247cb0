// `zelk global-dns status`: the global zone of global projects, its delegation records and the
// DNS server of every region that runs one.
#include "api/client.hpp"
#include "api/global/global_dns.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/global_dns/global_dns.hpp"
#include "cmd/global_dns_views/global_dns_views.hpp"
#include "cmd/tables.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Shows the global DNS zone as a block of key and value rows followed by one table row for each
// server. The data comes from a single request and is passed on unchanged: the printer gets the
// value itself and a function that renders it as a table. The entry point is shared, so the group
// run alone and its `status` subcommand give the same output.
std::string yesNoDash(const std::optional<bool>& b) {
    if (!b) return "-";
    return *b ? "yes" : "no";
}

void globalDNSTable(output::TableWriter& t, const api::GlobalDNS& z) {
    t.KV("Zone", z.Zone.empty() ? "- (set the platform's base domain first)" : z.Zone);
    t.KV("TLS", output::Dash(z.TLS));
    std::string updates;
    // Servers carry both id and name, the zone only the id of the update region; an id that
    // matches no server leaves the row out.
    for (const auto& s : z.Servers)
        if (s.RegionID == z.UpdateRegionID) updates = s.RegionName;
    if (!updates.empty()) t.KV("DNS-01 updates", updates);
    const auto& d = z.Delegation;
    std::string delegation = output::Dash(d.Status);
    // The label explains a known status in words. A status without one is shown bare, so a new
    // value from the API still prints.
    if (auto label = lookup(delegationLabels, d.Status)) delegation += " (" + std::string(*label) + ")";
    if (!d.Message.empty()) delegation += ": " + d.Message;
    t.KV("Delegation", delegation);
    // The row is absent until a sync time exists, rather than showing a made-up age.
    if (z.LastSyncAt) t.KV("Last sync", output::Age(z.LastSyncAt->At) + " ago");
    for (const auto& r : d.Records) t.KV("Parent zone record", r.Name + " " + r.Type + " " + r.Value);

    t.Header("REGION", "STATUS", "ADDRESS", "NAME SERVER", "REACHABLE", "ZONE", "CERTIFICATE", "GEOIP");
    for (const auto& s : z.Servers)
        t.Row(s.RegionName, s.Status, output::Dash(s.Address), output::Dash(s.NSName), yesNoDash(s.Reachable),
              output::Dash(s.SyncStatus), output::Dash(s.TLSStatus), geoipShort(s.GeoIP));
    if (!d.Records.empty())
        t.Note("Create the parent zone records once: the NS records delegate {}, the address records are their glue.",
               output::Dash(z.Zone));
    if (z.Servers.empty())
        t.Note("No region has global DNS yet: zelk regions global-dns enable REGION installs a server.");
}

}  // namespace

void runGlobalDNSStatus(std::stop_token ctx, App& app) {
    auto c = app.Client();
    // Only the request is wrapped, so an error raised while printing keeps its own text.
    api::GlobalDNS z = withGlobalDNS([&] { return api::GetGlobalDNS(*c, ctx); });
    app.Printer().Print(z, [&](output::TableWriter& t) { globalDNSTable(t, z); });
}

// The run function holds app by reference, so app must live as long as the command.
std::unique_ptr<cli::Command> newGlobalDNSStatusCmd(App& app) {
    auto status = std::make_unique<cli::Command>();
    status->Use = "status";
    status->Aliases = {"get", "show"};
    status->Short = "Show the zone, the delegation records and the servers";
    status->Args = cli::NoArgs();
    status->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runGlobalDNSStatus(c.Context(), app); };
    return status;
}

}  // namespace zelk::cmd
