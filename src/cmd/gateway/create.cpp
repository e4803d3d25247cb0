// zelk gateway create: the user's gateway in a region, created when there is none there.
#include "api/client.hpp"
#include "api/gateways/gateways.hpp"
#include "api/lookups/lookups.hpp"
#include "api/regions/regions_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/gateway/gateway.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Resolves a region reference, asks the API to ensure a gateway there and prints the gateway it
// answers. Since an existing gateway is answered too, the command can be repeated for the same
// region. The constructor requires the one argument that the run function works from.
const char* kGatewayCreateLong =
    "Every member has at most one gateway per region. A route leads to a workload in the\n"
    "gateway's region, so an environment that runs in another region than its project needs a\n"
    "gateway there. The command answers the existing gateway when there is one.";

void runGatewayCreate(std::stop_token ctx, App& app, const std::string& regionRef) {
    auto client = app.Client();
    // EnsureGateway takes a region id, so the user's reference is resolved first; if that throws,
    // no gateway is requested.
    auto region = api::FindRegion(*client, ctx, regionRef);
    auto g = api::EnsureGateway(*client, ctx, region.ID);
    // The output is the same for a new and an existing gateway. Routes shows only their number, so
    // a gateway without routes shows 0.
    app.Printer().Print(g, [&](output::TableWriter& t) {
        t.KV("ID", g.ID);
        t.KV("Region", gatewayRegion(g));
        t.KV("Host", g.Host);
        t.KV("Routes", std::to_string(g.Routes.size()));
        t.KV("Status", g.Status);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newGatewayCreateCmd(App& app) {
    auto create = std::make_unique<cli::Command>();
    create->Use = "create REGION";
    create->Short = "Your gateway in a region, created when you have none there";
    create->Long = kGatewayCreateLong;
    create->Args = cli::ExactArgs(1);
    create->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runGatewayCreate(cmd.Context(), app, args[0]);
    };
    return create;
}

}  // namespace zelk::cmd
