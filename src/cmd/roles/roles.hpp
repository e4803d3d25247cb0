// `zelk roles`: built-in and custom roles. The subcommand constructors and what they share.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::api {
struct Role;
}
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newRolesCmd(App& app);
std::unique_ptr<cli::Command> newRolesLsCmd(App& app);
std::unique_ptr<cli::Command> newRolesGetCmd(App& app);
std::unique_ptr<cli::Command> newRolesCreateCmd(App& app);
std::unique_ptr<cli::Command> newRolesUpdateCmd(App& app);
std::unique_ptr<cli::Command> newRolesRmCmd(App& app);
std::unique_ptr<cli::Command> newRolesDefaultCmd(App& app);
std::unique_ptr<cli::Command> newRolesPermissionsCmd(App& app);

// The flags of create and update.
struct RoleEditOptions {
    std::string name;
    std::string key;
    std::string description;
    std::vector<std::string> permissions;
    std::vector<std::string> add;
    std::vector<std::string> remove;
    std::string fromFile;
    cli::GivenFlags given;
};

// --permission with the command's help, and --from-file.
void permissionFlags(cli::Command& cmd, RoleEditOptions& o, const char* permissionHelp);

// The role view; the default line only when the default key is known and is this role's.
void rbacRoleDetail(output::TableWriter& t, const api::Role& r, const std::string& defaultKey);
// The role view, or the role itself under -o json|yaml.
void printRole(App& app, const api::Role& r, const std::string& defaultKey = "");
// Lists the roles: the group run alone and ls.
void runRolesLs(std::stop_token ctx, App& app);

}  // namespace zelk::cmd
