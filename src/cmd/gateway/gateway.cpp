// zelk gateway: the group; run alone it lists the gateways.
#include "cmd/gateway/gateway.hpp"

#include "cli/command.hpp"
#include "cmd/root/commands.hpp"

namespace zelk::cmd {

namespace {

// Assembles the `gateway` command group from the subcommands that the other constructors build.
// Run without a subcommand, it lists the gateways through runGatewayList. App is passed on by
// reference and held that way by the handler, so it has to outlive the command tree.
const char* kGatewayLong =
    "A gateway serves your projects under paths of an HTTPS host named after you, the region and\n"
    "the platform's domain. Its routes are public or ask callers for an API key or a JWT.\n"
    "Consumers get keys and plans (rate limits, quotas), and Zelk measures their calls for your\n"
    "invoicing system.\n"
    "\n"
    "A GATEWAY argument is the gateway's id, its region's name or its host.";

}  // namespace

std::unique_ptr<cli::Command> newGatewayCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "gateway";
    group->Aliases = {"gateways", "gw"};
    group->Short = "API gateways: route authentication, consumers, API keys, plans and usage";
    group->Long = kGatewayLong;
    // The arguments are ignored; the handler only needs the context, which carries the stop token
    // to the requests.
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runGatewayList(cmd.Context(), app); };

    // Each constructor returns an owning pointer that goes straight into the group, so a new
    // subcommand needs its constructor declared in gateway.hpp and a line here.
    group->AddCommand(newGatewayLsCmd(app));
    group->AddCommand(newGatewayCreateCmd(app));
    group->AddCommand(newGatewayGetCmd(app));
    group->AddCommand(newGatewayRoutesCmd(app));
    group->AddCommand(newGatewayConsumersCmd(app));
    group->AddCommand(newGatewayKeysCmd(app));
    group->AddCommand(newGatewayPlansCmd(app));
    group->AddCommand(newGatewayUsageCmd(app));
    group->AddCommand(newGatewayDomainCmd(app));
    group->AddCommand(newGatewayPageCmd(app));
    return group;
}

}  // namespace zelk::cmd
