// `zelk groups`: the organisation's groups (teams). The subcommand constructors and what they
// share.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace zelk::api {
class Client;
struct Group;
}  // namespace zelk::api

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newGroupsCmd(App& app);
std::unique_ptr<cli::Command> newGroupsLsCmd(App& app);
std::unique_ptr<cli::Command> newGroupsGetCmd(App& app);
std::unique_ptr<cli::Command> newGroupsCreateCmd(App& app);
std::unique_ptr<cli::Command> newGroupsUpdateCmd(App& app);
std::unique_ptr<cli::Command> newGroupsRmCmd(App& app);
std::unique_ptr<cli::Command> newGroupsAddMemberCmd(App& app);
std::unique_ptr<cli::Command> newGroupsRmMemberCmd(App& app);

// The flags of create and update.
struct GroupEditOptions {
    std::string name;
    std::string description;
    std::string role;
    cli::GivenFlags given;
};

// The group view, or the group itself under -o json|yaml.
void printGroup(App& app, const api::Group& g);
// Every user is found in one member listing before anything changes; their ids.
std::vector<std::string> resolveUsers(std::stop_token ctx, const api::Client& c,
                                      const std::vector<std::string>& users);
// The member count as progress, then the group.
void reportMembers(App& app, const api::Group& g);
// Lists the groups: the group run alone and ls.
void runGroupsLs(std::stop_token ctx, App& app);

}  // namespace zelk::cmd
