// `zelk global-dns sync`: writes the global zone to every DNS server now.
#include "api/client.hpp"
#include "api/global/global_dns.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/global_dns/global_dns.hpp"
#include "cmd/global_dns_views/global_dns_views.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Asks the API to write the global zone to the servers and returns without waiting for the writes.
// The progress line and the printed result therefore say only that the sync is queued; the status
// view tells when it was done.
void runGlobalDNSSync(std::stop_token ctx, App& app) {
    auto c = app.Client();
    withGlobalDNS([&] { api::SyncGlobalDNS(*c, ctx); });
    app.Progress("Zone sync queued.");
    // The nested braces make a JSON object with one key, {"queued": true}, not an array.
    Json doc = {{"queued", true}};
    app.Printer().Print(doc, [](output::TableWriter& t) { t.Note("zelk global-dns shows when the servers were synced."); });
}

}  // namespace

std::unique_ptr<cli::Command> newGlobalDNSSyncCmd(App& app) {
    auto sync = std::make_unique<cli::Command>();
    sync->Use = "sync";
    sync->Short = "Write the zone to every server now (regions.manage)";
    sync->Args = cli::NoArgs();
    sync->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runGlobalDNSSync(c.Context(), app); };
    return sync;
}

}  // namespace zelk::cmd
