// `zelk tokens rm`: revoke one of the caller's API tokens.
#include "api/auth/auth.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/tokens/tokens.hpp"

namespace zelk::cmd {

namespace {

// Revokes the token whose id is the single argument, without asking first. The message is reached
// only if the delete call returns without throwing, and it repeats the id as typed.
void runTokensRm(std::stop_token ctx, App& app, const std::string& id) {
    auto c = app.Client();
    api::DeleteToken(*c, ctx, id);
    app.Progress("Token {} revoked.", id);
}

}  // namespace

std::unique_ptr<cli::Command> newTokensRmCmd(App& app) {
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm ID";
    rm->Aliases = {"revoke", "delete"};
    rm->Short = "Revoke an API token";
    rm->Args = cli::ExactArgs(1);
    rm->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        // args[0] is there because ExactArgs(1) admits one argument and no other count.
        runTokensRm(cmd.Context(), app, args[0]);
    };
    return rm;
}

}  // namespace zelk::cmd
