// The pieces the files of the `gateway` command group hand each other: the gateway and route
// lookups, the labels tables and messages share, and the subcommands' constructors.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "api/gateways/gateways_types.hpp"

namespace zelk::api {
class Client;
}
namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

// The first gateway (in the server's order) whose id, region label, host or custom domain is
// exactly the trimmed reference. Usage error "no gateway %q (zelk gateway ls lists them)".
api::Gateway resolveGateway(std::stop_token ctx, const api::Client& client, const std::string& ref);

// The gateway's first route whose id or path is the reference, "orders" also finding
// "/orders". Usage error "gateway %s has no route %q". Sends nothing.
api::GatewayRoute resolveRoute(const api::Gateway& gateway, const std::string& ref);

// "public" for an empty mode; ", gateway only" appended for a gateway-only route.
std::string routeAuthLabel(const api::GatewayRoute& route);
// The project's name (else its id), " (env)" appended for an environment's route.
std::string routeTarget(const api::GatewayRoute& route);
// The region's name, else the region id.
std::string gatewayRegion(const api::Gateway& gateway);
// The custom domain when there is one, else the host.
std::string gatewayAddress(const api::Gateway& gateway);
// The developer page's public address below the web console.
std::string developerPageURL(const api::Client& client, const api::Gateway& gateway);

// A command with its use line, short help and argument check, for the consumer and key
// commands to fill in.
std::unique_ptr<cli::Command> gatewayLeaf(const std::string& use, const std::string& short_,
                                          std::function<void(cli::Command&, const std::vector<std::string>&)> args);

// The gateway list of `gateway ls`, also what `gateway` runs alone.
void runGatewayList(std::stop_token ctx, App& app);

std::unique_ptr<cli::Command> newGatewayLsCmd(App& app);
std::unique_ptr<cli::Command> newGatewayCreateCmd(App& app);
std::unique_ptr<cli::Command> newGatewayGetCmd(App& app);
std::unique_ptr<cli::Command> newGatewayRoutesCmd(App& app);
std::unique_ptr<cli::Command> newGatewayConsumersCmd(App& app);
std::unique_ptr<cli::Command> newGatewayKeysCmd(App& app);
std::unique_ptr<cli::Command> newGatewayPlansCmd(App& app);
std::unique_ptr<cli::Command> newGatewayUsageCmd(App& app);
std::unique_ptr<cli::Command> newGatewayDomainCmd(App& app);
std::unique_ptr<cli::Command> newGatewayPageCmd(App& app);

}  // namespace zelk::cmd
