// `zelk global-dns`: the global zone of global projects, its delegation records and the DNS
// server of every region that runs one; writing the zone to the servers on demand. Alone it
// shows the status.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/global_dns/global_dns.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newGlobalDNSCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "global-dns";
    group->Short = "The global zone of global projects: its delegation records and DNS servers";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runGlobalDNSStatus(c.Context(), app); };
    group->AddCommand(newGlobalDNSStatusCmd(app));
    group->AddCommand(newGlobalDNSSyncCmd(app));
    return group;
}

}  // namespace zelk::cmd
