// `zelk versions`: the group of a project's versions; alone it lists them as `ls` does.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/versions/versions.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newVersionsCmd(App& app) {
    auto run = [&app](cli::Command& c, const std::vector<std::string>&) { runVersionsLs(c.Context(), app); };

    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "versions";
    cmd->Aliases = {"version-list"};
    cmd->Short = "List a project's versions";
    cmd->Run = run;  // no argument rule: extra words are ignored

    cmd->AddCommand(newVersionsLsCmd(app));
    return cmd;
}

}  // namespace zelk::cmd
