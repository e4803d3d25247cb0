// `zelk residency`: the regions the caller's organisation may create projects in, an
// organisation's security policy (its residency and its own policy gate), and changes to it.
#include <memory>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "api/residency/residency.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/residency/residency.hpp"

namespace zelk::cmd {

// Builds the parent command and attaches the policy and set subcommands to it. Run on its own, it
// makes a single residency request for the caller and passes the answer to printResidency, without
// needing a tenant id. Changing a policy is left to the set subcommand.
std::unique_ptr<cli::Command> newResidencyCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "residency";
    group->Short = "Data residency: the regions your organization may deploy to";
    group->Long =
        "Without a subcommand, show the regions your organization may create projects in. On an\n"
        "installation with several organizations, `residency policy` shows an organization's security\n"
        "policy (its residency and its own policy gate) and `residency set` changes it.";
    group->Example =
        "  zelk residency\n"
        "  zelk residency policy\n"
        "  zelk residency set --allow-location TR --default-region ist-1\n"
        "  zelk residency set --tenant 01J0ABCDEF --gate-mode enforce --gate-max-critical 0";
    group->Args = cli::NoArgs();
    // The application object is captured by reference, so it has to outlive the command returned
    // here.
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) {
        auto c = app.Client();
        printResidency(app, api::GetResidency(*c, cmd.Context()));
    };
    // Each constructor returns a unique_ptr that is passed straight on, so the group takes
    // ownership of its subcommands.
    group->AddCommand(newResidencyPolicyCmd(app));
    group->AddCommand(newResidencySetCmd(app));
    return group;
}

}  // namespace zelk::cmd
