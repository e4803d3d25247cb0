// `zelk members`: the organisation's members. The subcommand constructors and what they share.
#pragma once

#include <memory>
#include <stop_token>

namespace zelk::cli {
class Command;
}
namespace zelk::api {
class Client;
struct TenantRef;
}  // namespace zelk::api

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newMembersCmd(App& app);
std::unique_ptr<cli::Command> newMembersLsCmd(App& app);
std::unique_ptr<cli::Command> newMembersSetRoleCmd(App& app);
std::unique_ptr<cli::Command> newMembersAddCmd(App& app);
std::unique_ptr<cli::Command> newMembersRmCmd(App& app);

// Lists the members with their role and groups: the group run alone and ls.
void runMembersLs(std::stop_token ctx, App& app);

// A server without the permissions endpoint predates organisations: single-tenant.
bool rbacMultiTenant(std::stop_token ctx, const api::Client& c);
// The current organisation; a usage error when none is selected.
api::TenantRef rbacTenant(std::stop_token ctx, const api::Client& c);

}  // namespace zelk::cmd
