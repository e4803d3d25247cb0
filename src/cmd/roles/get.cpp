// `zelk roles get`: one role with its permissions.
#include <memory>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/roles/roles.hpp"

namespace zelk::cmd {

namespace {

void runRolesGet(std::stop_token ctx, App& app, const std::string& ref) {
    auto c = app.Client();
    api::Role role = api::GetRole(*c, ctx, api::FindRole(*c, ctx, ref).Key);
    // The default marker is a nicety: a failed listing only leaves it out.
    std::string defaultKey;
    try {
        defaultKey = api::ListRoles(*c, ctx).DefaultRole;
    } catch (const std::exception&) {
    }
    printRole(app, role, defaultKey);
}

}  // namespace

std::unique_ptr<cli::Command> newRolesGetCmd(App& app) {
    auto get = std::make_unique<cli::Command>();
    get->Use = "get ROLE";
    get->Short = "Show a role and its permissions (key or name)";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runRolesGet(cmd.Context(), app, args[0]);
    };
    return get;
}

}  // namespace zelk::cmd
