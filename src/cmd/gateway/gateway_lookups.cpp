// The gateway and route lookups every gateway command shares, and the labels of what they find.
#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/gateways/gateways.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/gateway/gateway.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

// Turns what users type into gateways and routes, and turns those into the labels that tables and
// messages share. resolveGateway fetches the list and matches on the client side; resolveRoute
// then searches the routes that the gateway already carries. Both return the first match after an
// id check and throw a usage error when nothing fits.
api::Gateway resolveGateway(std::stop_token ctx, const api::Client& client, const std::string& ref) {
    auto gateways = api::ListGateways(client, ctx);
    std::string want(util::trimSpace(ref));
    // Not const, so the match can be moved out of the list. The custom domain is compared only
    // when set; otherwise an empty reference would match a gateway without one.
    for (auto& g : gateways)
        if (want == g.ID || want == gatewayRegion(g) || want == g.Host ||
            (!g.CustomDomain.empty() && want == g.CustomDomain))
            return api::requireID(std::move(g), "gateway");  // its routes and domain go by its id
    throw usageErrorf("no gateway {} (zelk gateway ls lists them)", util::quote(want));
}

api::GatewayRoute resolveRoute(const api::Gateway& gateway, const std::string& ref) {
    // Makes sure of exactly one added slash: "orders" and "/orders" both become "/orders". The
    // reference isn't trimmed here, unlike in resolveGateway.
    std::string rooted = "/" + (ref.rfind('/', 0) == 0 ? ref.substr(1) : ref);
    for (const auto& r : gateway.Routes)
        if (ref == r.ID || ref == r.Path || rooted == r.Path) return api::requireID(r, "route");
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
    // Trailing slashes are dropped so that the join below doesn't produce "//developers/".
    std::string base = client.ConsoleURL();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/developers/" + gateway.DeveloperPageKey;
}

}  // namespace zelk::cmd
