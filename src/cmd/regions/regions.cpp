// `zelk regions`: the group, which lists the regions when it runs alone, and every region
// command below it in its fixed order.
#include "cli/command.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/regions/regions.hpp"

namespace zelk::cmd {

std::unique_ptr<cli::Command> newRegionsCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "regions";
    cmd->Aliases = {"region"};
    cmd->Short = "The clusters projects run in: create, inspect, configure and remove regions and their services";
    cmd->Long =
        "A region is a Kubernetes cluster joined to Zelk; projects run in it on Knative Serving.\n"
        "`zelk regions` alone lists the regions. Reading needs regions.view, changes need\n"
        "regions.manage.";

    auto ls = newRegionsLsCmd(app);
    cmd->Run = ls->Run;
    cmd->AddCommand(std::move(ls));

    // The add-on groups of a region, with knative in its place among them.
    cmd->AddCommand(newRegionTracingCmd(app));
    cmd->AddCommand(newRegionDataServicesCmd(app));
    cmd->AddCommand(newRegionSandboxCmd(app));
    cmd->AddCommand(newRegionSupplyChainCmd(app));
    cmd->AddCommand(newRegionGPUCmd(app));
    cmd->AddCommand(newRegionModelStorageCmd(app));
    cmd->AddCommand(newRegionKnativeCmd(app));
    cmd->AddCommand(newRegionWasmCmd(app));
    cmd->AddCommand(newRegionOpenBaoCmd(app));
    cmd->AddCommand(newRegionCertManagerCmd(app));
    cmd->AddCommand(newRegionGlobalDNSCmd(app));
    // The region's own life: get, create, check, set, rm, status, kubeconfig, nodes.
    cmd->AddCommand(newRegionGetCmd(app));
    cmd->AddCommand(newRegionCreateCmd(app));
    cmd->AddCommand(newRegionCheckCmd(app));
    cmd->AddCommand(newRegionSetCmd(app));
    cmd->AddCommand(newRegionRmCmd(app));
    cmd->AddCommand(newRegionStatusCmd(app));
    cmd->AddCommand(newRegionKubeconfigCmd(app));
    cmd->AddCommand(newRegionNodesCmd(app));
    // Its services: Redis, registry, migration, function TLS, Skupper, capacity, demo projects.
    cmd->AddCommand(newRegionRedisCmd(app));
    cmd->AddCommand(newRegionRegistryCmd(app));
    cmd->AddCommand(newRegionMigrationCmd(app));
    cmd->AddCommand(newRegionFunctionTLSCmd(app));
    cmd->AddCommand(newRegionSkupperCmd(app));
    cmd->AddCommand(newRegionCapacityCmd(app));
    cmd->AddCommand(newRegionDemoCmd(app));
    return cmd;
}

}  // namespace zelk::cmd
