// `zelk regions supply-chain`: the group, which shows the settings when it runs alone, and its
// subcommands in their order.
#include "cli/command.hpp"
#include "cmd/regions/regions.hpp"
#include "cmd/regions/supply_chain/supply_chain.hpp"

namespace zelk::cmd {

// Builds the command tree for a region's supply chain and gives the bare group the behaviour of
// its get subcommand. `supply-chain eu-1` and `supply-chain get eu-1` therefore end in the same
// handler. The subcommands come from their own constructors and are handed over to the group,
// which owns them from then on.
std::unique_ptr<cli::Command> newRegionSupplyChainCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "supply-chain [REGION]";
    group->Aliases = {"supplychain"};
    group->Short = "The supply chain of a region: scans, scanner DB, policy gate, signing key, admission";
    group->Long =
        "The supply chain of a region: SBOMs and vulnerability scans of the images it builds and\n"
        "runs, the scanner's vulnerability database, the policy gate for deploys, the image signing\n"
        "key, the admission policy that checks images in the cluster, the policy for CaaS images and\n"
        "the region's data location.\n"
        "\n"
        "Reading needs regions.view, changes\n"
        "regions.supply_chain.manage on a region your organization may change.";
    group->Example =
        "  zelk regions supply-chain eu-1\n"
        "  zelk regions supply-chain set eu-1 --set gate_mode=enforce --set gate_max_critical=0\n"
        "  zelk regions supply-chain signing-key rotate eu-1 --wait\n"
        "  zelk regions supply-chain public-key eu-1 --file cosign.pub";
    // Has to accept the same arguments as get, since get's handler receives them.
    group->Args = cli::MaximumNArgs(1);
    auto get = newRegionSupplyChainGetCmd(app);
    // Copied before the next line moves get into the group; after that move the pointer is null
    // and Run could not be read through it.
    group->Run = get->Run;
    group->AddCommand(std::move(get));
    group->AddCommand(newRegionSupplyChainSetCmd(app));
    group->AddCommand(newRegionSupplyChainPublicKeyCmd(app));
    group->AddCommand(newRegionSupplyChainSigningKeyCmd(app));
    group->AddCommand(newRegionSupplyChainScannerDBCmd(app));
    group->AddCommand(newSupplyChainAdmissionCmd(app));
    group->AddCommand(newSupplyChainRuntimeImagesCmd(app));
    return group;
}

}  // namespace zelk::cmd
