// `zelk tokens`: list, create and revoke the caller's API tokens. A new token's value is
// printed once, as the server hands it out once.
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/tokens/tokens.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newTokensCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "tokens";
    group->Aliases = {"token"};
    group->Short = "Manage API tokens (for CI, the GitHub Action, Terraform)";
    group->AddCommand(newTokensLsCmd(app));
    group->AddCommand(newTokensCreateCmd(app));
    group->AddCommand(newTokensRmCmd(app));
    return group;
}

}  // namespace zelk::cmd
