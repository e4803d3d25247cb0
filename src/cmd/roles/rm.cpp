// `zelk roles rm`: delete a custom role; its members get the default role.
#include <memory>
#include <vector>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/roles/roles.hpp"

namespace zelk::cmd {

namespace {

// Deletes one role after a confirmation. The reference is looked up first, so the question names
// the key that will be deleted, and the same key is used for the request and the message. No
// result of confirm is checked, so a refusal has to leave by exception to prevent the deletion.
void runRolesRm(std::stop_token ctx, App& app, bool yes, const std::string& ref) {
    auto c = app.Client();
    api::Role role = api::FindRole(*c, ctx, ref);
    app.confirm("Delete the role " + role.Key, yes);
    api::DeleteRole(*c, ctx, role.Key);
    app.Progress("Deleted role {}; its members now have the default role.", role.Key);
}

}  // namespace

std::unique_ptr<cli::Command> newRolesRmCmd(App& app) {
    // Shared with Run because the flag is bound to this address beyond the end of this function.
    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm ROLE";
    rm->Aliases = {"delete"};
    rm->Short = "Delete a custom role (its members get the default role)";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runRolesRm(cmd.Context(), app, *yes, args[0]);
    };
    return rm;
}

}  // namespace zelk::cmd
