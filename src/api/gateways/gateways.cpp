/*
 * Reads and changes gateways, their routes and their custom domain, and turns certain failures
 * into errors that say more. A function builds a Request and hands it to sendData, whose last
 * argument decides whether a 404 becomes the not-supported error. Two functions may run several
 * requests: AddGatewayRoute can create, protect, undo and read again, and VerifyGatewayDomain
 * reads the gateway after a refusal. When the undo or such a later read fails after a stop was
 * requested, its error is passed on and no fallback is used.
 */
#include "api/gateways/gateways.hpp"

#include "api/environments/environments.hpp"
#include "api/errors.hpp"
#include "api/gateways/data_answer.hpp"
#include "api/url.hpp"
#include "util/errors.hpp"

namespace zelk::api {

using gateway_detail::send;
using gateway_detail::sendData;

namespace {

std::string gatewayPath(const std::string& id) { return "/gateways/" + segment(id); }

std::string routePath(const std::string& gatewayID, const std::string& routeID) {
    return gatewayPath(gatewayID) + "/routes/" + segment(routeID);
}

}  // namespace

// The bare throw raises the exception the caller is handling again, just to get it as a typed
// reference; called with none being handled, it would end the program through std::terminate.
void unsupported() {
    try {
        throw;
    } catch (const std::exception& e) {
        if (isMissingEndpoint(e)) unsupportedError();
        throw;
    }
}

std::vector<Gateway> ListGateways(const Client& c, std::stop_token ctx) {
    return sendData<std::vector<Gateway>>(c, ctx, {.Method = "GET", .Path = "/gateways"}, false);
}

Gateway GetGateway(const Client& c, std::stop_token ctx, const std::string& gatewayID) {
    return sendData<Gateway>(c, ctx, {.Method = "GET", .Path = gatewayPath(gatewayID)}, false);
}

// A limit has three outcomes: an empty optional is sent as null, average 10 with burst 0 as
// {"average":10}, and average 10 with burst 20 as {"average":10,"burst":20}. A Json value goes out
// as it is.
Gateway UpdateGateway(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                      const std::map<std::string, GatewayChange>& changes) {
    Json body = Json::object();
    for (const auto& [key, value] : changes) {
        if (const auto* limit = std::get_if<std::optional<GatewayLimit>>(&value)) {
            if (!*limit) {
                body[key] = nullptr;
                continue;
            }
            Json l = {{"average", (*limit)->Average}};
            if ((*limit)->Burst > 0) l["burst"] = (*limit)->Burst;
            body[key] = std::move(l);
        } else {
            body[key] = std::get<Json>(value);
        }
    }
    Request r{.Method = "PATCH", .Path = gatewayPath(gatewayID)};
    r.Body.emplace(std::move(body));
    return sendData<Gateway>(c, ctx, r, false);
}

// developer_page is sent on each call. The other two test the optional, not its value, so an empty
// description or a metrics value of false is still sent as a change.
Gateway UpdateGatewayPage(const Client& c, std::stop_token ctx, const std::string& gatewayID, bool publish,
                          const std::optional<std::string>& description, const std::optional<bool>& metrics) {
    std::map<std::string, GatewayChange> changes{{"developer_page", Json(publish)}};
    if (description) changes["description"] = Json(*description);
    if (metrics) changes["developer_page_metrics"] = Json(*metrics);
    return UpdateGateway(c, ctx, gatewayID, changes);
}

Gateway EnsureGateway(const Client& c, std::stop_token ctx, const std::string& regionID) {
    Request r{.Method = "POST", .Path = "/gateways"};
    r.Body.emplace(Json{{"knative_region_id", regionID}});
    return sendData<Gateway>(c, ctx, r, true);
}

std::optional<GatewayRoute> gatewayRoute(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                                         const std::string& routeID) {
    // The range is a member of the temporary Gateway, which keeps that whole object alive for the
    // loop and lets the match be moved out. A failed read throws; an empty result means the
    // gateway was read and has no such route.
    for (auto& route : GetGateway(c, ctx, gatewayID).Routes)
        if (route.ID == routeID) return std::move(route);
    return std::nullopt;
}

GatewayRoute AddGatewayRoute(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                             const GatewayRouteInput& in) {
    Request r{.Method = "POST", .Path = gatewayPath(gatewayID) + "/routes"};
    r.Body.emplace(Json(in));
    GatewayRoute created;
    try {
        created = sendData<GatewayRoute>(c, ctx, r, false);
    } catch (...) {
        // Without a named environment the error passes unchanged; otherwise environmentErr gets
        // the caught exception and returns the one to throw.
        if (in.Environment.empty()) throw;
        std::rethrow_exception(environmentErr(std::current_exception(), in.Environment));
    }
    if (!created.AuthMode.empty()) return created;

    // The server did not report the route's authentication: an older one that creates every
    // route public. Set it in a second step; a route asked to be protected must not stay open.
    if (auto settings = in.settings()) {
        try {
            UpdateRouteAuth(c, ctx, gatewayID, created.ID, *settings);
        } catch (const std::exception&) {
            // The result is kept in a flag so that both messages are raised after the inner try.
            // Thrown inside it, the first would be caught by the handler below, and in that
            // handler the current exception is the removal's, not the one from UpdateRouteAuth.
            bool removed = false;
            try {
                RemoveGatewayRoute(c, ctx, gatewayID, created.ID);
                removed = true;
            } catch (const std::exception&) {
                if (ctx.stop_requested()) throw;
            }
            if (removed)
                rethrow_wrapped("route " + created.Path +
                                " was not created: setting its authentication failed");
            rethrow_wrapped("route " + created.Path +
                            " was created public; setting its authentication failed (zelk gateway routes set)");
        }
    }
    // The create answer lacked the authentication, so the route is read back to return its present
    // state. This read is optional: if it fails without a stop, or finds no such route, the create
    // answer is returned with its empty AuthMode.
    try {
        if (auto again = gatewayRoute(c, ctx, gatewayID, created.ID)) return std::move(*again);
    } catch (const std::exception&) {
        if (ctx.stop_requested()) throw;
    }
    return created;
}

void RemoveGatewayRoute(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                        const std::string& routeID) {
    c.do_(ctx, {.Method = "DELETE", .Path = routePath(gatewayID, routeID)});
}

GatewayRoute UpdateGatewayRoute(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                                const std::string& routeID, const Json& changes) {
    Request r{.Method = "PATCH", .Path = routePath(gatewayID, routeID)};
    // Null becomes `{}`, so the PATCH carries an object even when there are no changes.
    r.Body.emplace(changes.is_null() ? Json::object() : changes);
    return sendData<GatewayRoute>(c, ctx, r, false);
}

GatewayRoute UpdateRouteAuth(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                             const std::string& routeID, const RouteAuthInput& in) {
    Request r{.Method = "PATCH", .Path = routePath(gatewayID, routeID)};
    r.Body.emplace(Json(in));
    return sendData<GatewayRoute>(c, ctx, r, true);
}

Gateway SetGatewayDomain(const Client& c, std::stop_token ctx, const std::string& gatewayID,
                         const std::string& domain) {
    Request r{.Method = "PUT", .Path = gatewayPath(gatewayID) + "/custom-domain"};
    r.Body.emplace(Json{{"domain", domain}});
    return sendData<Gateway>(c, ctx, r, true);
}

Gateway VerifyGatewayDomain(const Client& c, std::stop_token ctx, const std::string& gatewayID) {
    try {
        return sendData<Gateway>(c, ctx, {.Method = "POST", .Path = gatewayPath(gatewayID) + "/custom-domain/verify"},
                                 false);
    } catch (const std::exception& e) {
        const APIError* a = firstAPIError(e);
        // unsupported() does not return, so past this line `a` is set and the status is 422.
        if (!a || a->StatusCode != 422) unsupported();
        std::string message = a->Message;
        // Captured before the read below: inside that read's handler a bare throw would pass on
        // the read's error, not the 422.
        auto verifyErr = std::current_exception();
        Gateway again;
        try {
            again = GetGateway(c, ctx, gatewayID);
        } catch (const std::exception&) {
            if (ctx.stop_requested()) throw;
            // Without the gateway there are no records to show: the refusal itself stands.
            std::rethrow_exception(verifyErr);
        }
        throw GatewayDomainError(Json(again), message);
    }
}

Gateway RemoveGatewayDomain(const Client& c, std::stop_token ctx, const std::string& gatewayID) {
    return sendData<Gateway>(c, ctx, {.Method = "DELETE", .Path = gatewayPath(gatewayID) + "/custom-domain"},
                             true);
}

}  // namespace zelk::api
