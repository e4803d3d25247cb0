// The `zelk domains` commands and the group's --env flag they all read.
#pragma once

#include <memory>
#include <string>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

// The persistent flags of the group, shared by every subcommand.
struct DomainsOptions {
    std::string env;
};

std::unique_ptr<cli::Command> newDomainsLsCmd(App& app, const std::shared_ptr<DomainsOptions>& o);
std::unique_ptr<cli::Command> newDomainsAddCmd(App& app, const std::shared_ptr<DomainsOptions>& o);
std::unique_ptr<cli::Command> newDomainsVerifyCmd(App& app, const std::shared_ptr<DomainsOptions>& o);
std::unique_ptr<cli::Command> newDomainsRmCmd(App& app, const std::shared_ptr<DomainsOptions>& o);
std::unique_ptr<cli::Command> newDomainsTLSCmd(App& app, const std::shared_ptr<DomainsOptions>& o);
std::unique_ptr<cli::Command> newDomainsCACmd(App& app, const std::shared_ptr<DomainsOptions>& o);

}  // namespace zelk::cmd
