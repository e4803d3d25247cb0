// zelk gateway: the group, listing, creating and showing gateways, and the gateway and route
// lookups every gateway command shares.
#include "cmd/gateway/gateway.hpp"

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/gateways/gateways.hpp"
#include "api/lookups.hpp"
#include "api/regions/regions_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

api::Gateway resolveGateway(std::stop_token ctx, const api::Client& client, const std::string& ref) {
    auto gateways = api::ListGateways(client, ctx);
    std::string want(util::trimSpace(ref));
    for (auto& g : gateways)
        if (want == g.ID || want == gatewayRegion(g) || want == g.Host ||
            (!g.CustomDomain.empty() && want == g.CustomDomain))
            return std::move(g);
    throw usageErrorf("no gateway {} (zelk gateway ls lists them)", util::quote(want));
}

api::GatewayRoute resolveRoute(const api::Gateway& gateway, const std::string& ref) {
    std::string rooted = "/" + (ref.rfind('/', 0) == 0 ? ref.substr(1) : ref);
    for (const auto& r : gateway.Routes)
        if (ref == r.ID || ref == r.Path || rooted == r.Path) return r;
    throw usageErrorf("gateway {} has no route {}", gatewayAddress(gateway), util::quote(ref));
}

std::string routeAuthLabel(const api::GatewayRoute& route) {
    std::string label = route.AuthMode.empty() ? "public" : route.AuthMode;
    if (route.GatewayOnly) label += ", gateway only";
    return label;
}

std::string routeTarget(const api::GatewayRoute& route) {
    std::string target = route.Project ? route.Project->Name : route.ProjectID;
    if (!route.Environment.empty()) target += " (" + route.Environment + ")";
    return target;
}

std::string gatewayRegion(const api::Gateway& gateway) {
    return gateway.Region ? gateway.Region->Name : gateway.RegionID;
}

std::string gatewayAddress(const api::Gateway& gateway) {
    return gateway.CustomDomain.empty() ? gateway.Host : gateway.CustomDomain;
}

std::string developerPageURL(const api::Client& client, const api::Gateway& gateway) {
    std::string base = client.ConsoleURL();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/developers/" + gateway.DeveloperPageKey;
}

namespace {

const char* kGatewayLong =
    "A gateway serves your projects under paths of an HTTPS host named after you, the region and\n"
    "the platform's domain. Its routes are public or ask callers for an API key or a JWT.\n"
    "Consumers get keys and plans (rate limits, quotas), and Zelk measures their calls for your\n"
    "invoicing system.\n"
    "\n"
    "A GATEWAY argument is the gateway's id, its region's name or its host.";

const char* kGatewayCreateLong =
    "Every member has at most one gateway per region. A route leads to a workload in the\n"
    "gateway's region, so an environment that runs in another region than its project needs a\n"
    "gateway there. The command answers the existing gateway when there is one.";

int64_t protectedRoutes(const api::Gateway& g) {
    int64_t n = 0;
    for (const auto& r : g.Routes)
        if (r.AuthMode == "key" || r.AuthMode == "jwt") ++n;
    return n;
}

void runGatewayList(std::stop_token ctx, App& app) {
    auto client = app.Client();
    auto gateways = api::ListGateways(*client, ctx);
    app.Printer().Print(gateways, [&](output::TableWriter& t) {
        t.Header("ID", "REGION", "HOST", "ROUTES", "PROTECTED", "STATUS");
        for (const auto& g : gateways)
            t.Row(g.ID, gatewayRegion(g), gatewayAddress(g), std::to_string(g.Routes.size()),
                  std::to_string(protectedRoutes(g)), g.Status);
        if (gateways.empty()) t.Note("No gateways: a project created with the gateway endpoint gets one.");
    });
}

void runGatewayCreate(std::stop_token ctx, App& app, const std::string& regionRef) {
    auto client = app.Client();
    auto region = api::FindRegion(*client, ctx, regionRef);
    auto g = api::EnsureGateway(*client, ctx, region.ID);
    app.Printer().Print(g, [&](output::TableWriter& t) {
        t.KV("ID", g.ID);
        t.KV("Region", gatewayRegion(g));
        t.KV("Host", g.Host);
        t.KV("Routes", std::to_string(g.Routes.size()));
        t.KV("Status", g.Status);
    });
}

void runGatewayGet(std::stop_token ctx, App& app, const std::string& ref) {
    auto client = app.Client();
    auto g = resolveGateway(ctx, *client, ref);
    app.Printer().Print(g, [&](output::TableWriter& t) {
        t.KV("ID", g.ID);
        t.KV("Region", gatewayRegion(g));
        t.KV("Host", g.Host);
        if (!g.CustomDomain.empty()) t.KV("Custom domain", g.CustomDomain);
        if (const auto& p = g.CustomDomainPending)
            t.KV("Pending domain",
                 fmt::format("{} (TXT {} = {})", p->Domain, p->Verification.Name, p->Verification.Value));
        if (const auto& l = g.RateLimit) t.KV("IP rate limit", fmt::format("{}/s (burst {})", l->Average, l->Burst));
        if (g.DeveloperPage) t.KV("Developer page", developerPageURL(*client, g));
        t.KV("Status", g.Status);
        if (!g.StatusMessage.empty()) t.KV("Why", g.StatusMessage);
        t.Header("ROUTE", "PATH", "PROJECT", "METHODS", "AUTH");
        for (const auto& r : g.Routes) {
            // Unlike the route list, no fallback to the project id here.
            std::string project = r.Project ? r.Project->Name : "";
            if (!r.Environment.empty()) project += " (" + r.Environment + ")";
            t.Row(r.ID, r.Path, project, joinOrDash(r.Methods), routeAuthLabel(r));
        }
    });
}

}  // namespace

std::unique_ptr<cli::Command> newGatewayCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "gateway";
    group->Aliases = {"gateways", "gw"};
    group->Short = "API gateways: route authentication, consumers, API keys, plans and usage";
    group->Long = kGatewayLong;
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runGatewayList(cmd.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List your gateways";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runGatewayList(cmd.Context(), app); };
    group->AddCommand(std::move(ls));

    auto create = std::make_unique<cli::Command>();
    create->Use = "create REGION";
    create->Short = "Your gateway in a region, created when you have none there";
    create->Long = kGatewayCreateLong;
    create->Args = cli::ExactArgs(1);
    create->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runGatewayCreate(cmd.Context(), app, args[0]);
    };
    group->AddCommand(std::move(create));

    auto get = std::make_unique<cli::Command>();
    get->Use = "get GATEWAY";
    get->Short = "Show a gateway with its routes, domain and developer page";
    get->Args = cli::ExactArgs(1);
    get->Run = [&app](cli::Command& cmd, const std::vector<std::string>& args) {
        runGatewayGet(cmd.Context(), app, args[0]);
    };
    group->AddCommand(std::move(get));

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
