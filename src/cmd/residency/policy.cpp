// `zelk residency policy`: an organization's security policy, its residency and its own
// policy gate.
#include <memory>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/residency/residency.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/residency/residency.hpp"

namespace zelk::cmd {

// Builds a read-only command that prints one organization's policy. Running it first settles the
// tenant id, from --tenant or else by asking the API for the caller's own, then fetches the policy
// and hands it to printTenantPolicy. The fetch alone goes through residencyPolicyErr, so errors
// from settling the tenant keep their own wording.
std::unique_ptr<cli::Command> newResidencyPolicyCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    auto tenant = std::make_shared<std::string>();
    cmd->Use = "policy";
    cmd->Short = "An organization's security policy: residency and its own policy gate";
    cmd->Long =
        "Show an organization's security policy: whether residency is enforced, the allowed regions and\n"
        "data locations, the default region, and the organization's own policy gate, which is stricter\n"
        "than the regions' gate where it is set.\n\n"
        "Needs tenants.residency.manage or regions.supply_chain.manage, and a platform administrator\n"
        "for another organization's policy (--tenant).";
    cmd->Args = cli::NoArgs();
    // The flag is bound through a raw pointer, so the string has to outlive this function; the
    // shared_ptr copied into Run keeps it alive.
    cmd->Flags().StringVar(tenant.get(), "tenant", "", "", "organization (tenant id; default: yours)");
    cmd->Run = [&app, tenant](cli::Command& c, const std::vector<std::string>&) {
        auto ctx = c.Context();
        auto client = app.Client();
        std::string id = residencyTenant(ctx, *client, *tenant);
        printTenantPolicy(app, residencyPolicyErr([&] { return api::GetTenantSecurityPolicy(*client, ctx, id); }));
    };
    return cmd;
}

}  // namespace zelk::cmd
