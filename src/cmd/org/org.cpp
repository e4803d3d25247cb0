// `zelk org`: the organisation's export and import, and the commands that follow transfers:
// the latest transfers, one transfer, its cancellation and the history an import kept.
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/org/org.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newOrgCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "org";
    group->Short = "Export the organization to a package, import a package into it";
    group->Long =
        "An export packages the organization (settings, roles and groups, alert rules, the status page,\n"
        "projects with every version's code, variables, domains, gateways, workflows, bindings) into one\n"
        "versioned file; prebuilt images, binding data and secrets (encrypted with a passphrase) are\n"
        "optional. An import uploads such a file into another organization or installation, shows a\n"
        "dry-run plan and creates everything. Both need the Owner role.\n\n"
        "See docs/org-export.md.";
    group->AddCommand(newOrgExportCmd(app));
    group->AddCommand(newOrgImportCmd(app));
    group->AddCommand(newOrgTransfersCmd(app));
    group->AddCommand(newOrgTransferCmd(app));
    return group;
}

}  // namespace zelk::cmd
