// API gateways and their routes, custom domain and developer page; the wrapper that turns
// the 404 of an endpoint older servers lack into the not-supported error.
//
// Answers are objects whose `data` member holds the result; it is read directly, so a bare
// object yields an empty record and a bare array fails to decode.
#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "api/gateways/gateways_types.hpp"

namespace zelk::api {

class Client;

// Call inside a catch block: an error whose chain holds a 404 answer is thrown again as the
// not-supported error with the caught error nested (exit code 4, the answer reachable); any
// other error, a 405 included, is thrown again unchanged.
[[noreturn]] void unsupported();

std::vector<Gateway> ListGateways(const Client& c, std::stop_token ctx);
Gateway GetGateway(const Client& c, std::stop_token ctx, const std::string& gatewayID);

// A value of a gateway change: a limit (an empty one clears it with null) or any JSON value.
using GatewayChange = std::variant<Json, std::optional<GatewayLimit>>;
// PATCH /gateways/{gateway} with the changes; a limit becomes {"average":…[,"burst":…]}.
Gateway UpdateGateway(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                      const std::map<std::string, GatewayChange>& changes);
// Publishes or withdraws the developer page; description and metrics only when given.
Gateway UpdateGatewayPage(const Client& c, std::stop_token ctx, const std::string& gatewayID, bool publish,
                          const std::optional<std::string>& description, const std::optional<bool>& metrics);

// POST /gateways: the member's gateway in the region, the existing one when there is one.
Gateway EnsureGateway(const Client& c, std::stop_token ctx, const std::string& regionID);

// Creates a route with its authentication. A server that answers the new route without any
// authentication gets it in a second request; when that fails, the new route is removed again
// so it never stays public against the caller's wish. The route is read once more afterwards.
GatewayRoute AddGatewayRoute(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                             const GatewayRouteInput& in);
// The route of that id in the gateway as read now, or none.
std::optional<GatewayRoute> gatewayRoute(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                                         const std::string& routeID);
void RemoveGatewayRoute(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                        const std::string& routeID);
GatewayRoute UpdateGatewayRoute(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                                const std::string& routeID, const Json& changes);
GatewayRoute UpdateRouteAuth(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                             const std::string& routeID, const RouteAuthInput& in);

// PUT /gateways/{gateway}/custom-domain: the gateway with the pending domain.
Gateway SetGatewayDomain(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                         const std::string& domain);
// POST …/custom-domain/verify. A 422 throws GatewayDomainError holding the gateway as read
// again, or the 422 itself when the gateway cannot be read.
Gateway VerifyGatewayDomain(const Client& c, std::stop_token ctx, const std::string& gatewayID);
Gateway RemoveGatewayDomain(const Client& c, std::stop_token ctx, const std::string& gatewayID);

}  // namespace zelk::api
