// The `zelk private-connections` commands, the group's --env flag they all read and the view
// of one connection.
#pragma once

#include <memory>
#include <string>

namespace zelk::api {
struct PrivateConnection;
}
namespace zelk::cli {
class Command;
}
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

// The persistent flags of the group, shared by every subcommand.
struct PconnOptions {
    std::string env;
};

std::unique_ptr<cli::Command> newPconnLsCmd(App& app, const std::shared_ptr<PconnOptions>& o);
std::unique_ptr<cli::Command> newPconnAddCmd(App& app, const std::shared_ptr<PconnOptions>& o);
std::unique_ptr<cli::Command> newPconnStatusCmd(App& app, const std::shared_ptr<PconnOptions>& o);
std::unique_ptr<cli::Command> newPconnRmCmd(App& app, const std::shared_ptr<PconnOptions>& o);

// The variables a connection gives, joined by ", ", or "-".
std::string pconnVariables(const api::PrivateConnection& pc);
// Name, environment, host, routing key, SSL mode, secret and variables of one connection.
void privateConnectionDetail(output::TableWriter& t, const api::PrivateConnection& pc);

}  // namespace zelk::cmd
