// `zelk members ls`: the members with their role and groups.
#include <memory>
#include <vector>

#include "cli/command.hpp"
#include "cmd/members/members.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newMembersLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List members, their role and groups";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runMembersLs(cmd.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
