// The `zelk global-dns` group: the constructors of its subcommands and the status view that
// the group shows when it runs alone.
#pragma once

#include <memory>
#include <stop_token>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newGlobalDNSStatusCmd(App& app);
std::unique_ptr<cli::Command> newGlobalDNSSyncCmd(App& app);

// Shows the zone, its delegation records and the servers (`zelk global-dns status`).
void runGlobalDNSStatus(std::stop_token ctx, App& app);

}  // namespace zelk::cmd
