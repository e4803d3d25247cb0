// zelk gateway get: one gateway with its routes, domain, rate limit and developer page.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/gateways/gateways.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/gateway/gateway.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Resolves a gateway reference and prints the gateway as key and value rows followed by a table of
// its routes. The lookup already brings the routes, domain and limits along, so no second request
// is made here. Labels come from the shared helpers, which keeps them in line with the other
// gateway commands.
void runGatewayGet(std::stop_token ctx, App& app, const std::string& ref) {
    auto client = app.Client();
    auto g = resolveGateway(ctx, *client, ref);
    app.Printer().Print(g, [&](output::TableWriter& t) {
        t.KV("ID", g.ID);
        t.KV("Region", gatewayRegion(g));
        t.KV("Host", g.Host);
        // Optional settings are left out when absent instead of being shown as a dash.
        if (!g.CustomDomain.empty()) t.KV("Custom domain", g.CustomDomain);
        // Shows only the TXT record that proves ownership; the other DNS records appear in the
        // output of `gateway domain set`.
        if (const auto& p = g.CustomDomainPending)
            t.KV("Pending domain",
                 fmt::format("{} (TXT {} = {})", p->Domain, p->Verification.Name, p->Verification.Value));
        // An average of 10 with a burst of 20 reads "10/s (burst 20)".
        if (const auto& l = g.RateLimit) t.KV("IP rate limit", fmt::format("{}/s (burst {})", l->Average, l->Burst));
        if (g.DeveloperPage) t.KV("Developer page", developerPageURL(*client, g));
        t.KV("Status", g.Status);
        if (!g.StatusMessage.empty()) t.KV("Why", g.StatusMessage);
        t.Header("ROUTE", "PATH", "PROJECT", "METHODS", "AUTH");
        for (const auto& r : g.Routes) {
            // Unlike the route list, no fallback to the project id here.
            std::string project = r.Project ? r.Project->Name : "";
            if (!r.Environment.empty()) project += " (" + r.Environment + ")";
            // A route without methods shows a dash, and one without an auth mode reads "public".
            t.Row(r.ID, r.Path, project, joinOrDash(r.Methods), routeAuthLabel(r));
        }
    });
}

}  // namespace

std::unique_ptr<cli::Command> newGatewayGetCmd(App& app) {
    auto get = std::make_unique<cli::Command>();
    get->Use = "get GATEWAY";
    get->Short = "Show a gateway with its routes, domain and developer page";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runGatewayGet(cmd.Context(), app, args[0]);
    };
    return get;
}

}  // namespace zelk::cmd
