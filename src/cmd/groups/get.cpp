// `zelk groups get`: one group with its role, project access and members.
#include <memory>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/groups/groups.hpp"

namespace zelk::cmd {

namespace {

// Shows one group, found by id or name, through the same view that the commands changing a group
// end with. Nothing is modified.
void runGroupsGet(std::stop_token ctx, App& app, const std::string& ref) {
    auto c = app.Client();
    printGroup(app, api::FindGroup(*c, ctx, ref));
}

}  // namespace

std::unique_ptr<cli::Command> newGroupsGetCmd(App& app) {
    auto get = std::make_unique<cli::Command>();
    get->Use = "get GROUP";
    get->Short = "Show a group with its members and project access (id or name)";
    // Exactly one argument is required because the run function reads args[0] without a check of
    // its own.
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runGroupsGet(cmd.Context(), app, args[0]);
    };
    return get;
}

}  // namespace zelk::cmd
