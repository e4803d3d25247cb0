// The `zelk secret-stores` group: the constructors of its subcommands and the listing that the
// group runs when it runs alone.
#pragma once

#include <memory>
#include <stop_token>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newSecretStoresLsCmd(App& app);
std::unique_ptr<cli::Command> newSecretStoresTrustCmd(App& app);

// Lists the organization's secret stores (`zelk secret-stores ls`).
void runSecretStoresLs(std::stop_token ctx, App& app);

}  // namespace zelk::cmd
