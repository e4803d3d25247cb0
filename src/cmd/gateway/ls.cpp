// zelk gateway ls: the user's gateways with their routes, the protected ones counted.
#include "api/client.hpp"
#include "api/gateways/gateways.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/gateway/gateway.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Fetches the gateways in one call and prints a row for each, where PROTECTED counts the routes
// whose AuthMode is exactly "key" or "jwt": a gateway with one key, one jwt and one public route
// shows 3 under ROUTES and 1 + 1 = 2 under PROTECTED.
int64_t protectedRoutes(const api::Gateway& g) {
    int64_t n = 0;
    for (const auto& r : g.Routes)
        if (r.AuthMode == "key" || r.AuthMode == "jwt") ++n;
    return n;
}

}  // namespace

// Stands outside the unnamed namespace, so other sources can link to it; it needs only a stop
// token and the App, not the command.
void runGatewayList(std::stop_token ctx, App& app) {
    auto client = app.Client();
    auto gateways = api::ListGateways(*client, ctx);
    app.Printer().Print(gateways, [&](output::TableWriter& t) {
        t.Header("ID", "REGION", "HOST", "ROUTES", "PROTECTED", "STATUS");
        for (const auto& g : gateways)
            t.Row(g.ID, gatewayRegion(g), gatewayAddress(g), std::to_string(g.Routes.size()),
                  std::to_string(protectedRoutes(g)), g.Status);
        // With no gateways the loop adds no rows, and this note follows the bare header.
        if (gateways.empty()) t.Note("No gateways: a project created with the gateway endpoint gets one.");
    });
}

std::unique_ptr<cli::Command> newGatewayLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List your gateways";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runGatewayList(cmd.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
