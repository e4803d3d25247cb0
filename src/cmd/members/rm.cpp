// `zelk members rm`: remove a member from the organisation (single-tenant: delete the account).
#include <memory>
#include <vector>

#include "api/access/access.hpp"
#include "api/auth/auth.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/members/members.hpp"

namespace zelk::cmd {

namespace {

// Finds the member first, then asks the server which kind of installation it is, since that
// decides between leaving the organization and deleting the account. Each branch has its own
// question, so the user confirms the action that will really follow. The prompt shows the e-mail
// address of the member found, whatever form of reference was typed.
void runMembersRm(std::stop_token ctx, App& app, bool yes, const std::string& user) {
    auto c = app.Client();
    api::Member m = api::FindMember(*c, ctx, user);
    if (rbacMultiTenant(ctx, *c)) {
        // Resolved before the question, so a missing organization fails without asking for a
        // confirmation first.
        api::TenantRef tenant = rbacTenant(ctx, *c);
        app.confirm("Remove " + m.Email + " from the organization", yes);
        api::RemoveTenantMember(*c, ctx, tenant.ID.String(), m.ID.String());
        app.Progress("Removed {} from the organization.", m.Email);
        return;
    }
    app.confirm("Delete the account " + m.Email, yes);
    api::DeleteUser(*c, ctx, m.ID.String());
    app.Progress("Deleted {}.", m.Email);
}

}  // namespace

std::unique_ptr<cli::Command> newMembersRmCmd(App& app) {
    // Held by the Run lambda as well, so the address given to BoolVar outlives this function.
    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm USER";
    rm->Aliases = {"remove"};
    rm->Short = "Remove a member (single-tenant: deletes the account)";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runMembersRm(cmd.Context(), app, *yes, args[0]);
    };
    return rm;
}

}  // namespace zelk::cmd
