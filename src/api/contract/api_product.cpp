// Registry rows of the API gateways: gateways, routes, the gateway's custom domain, consumers,
// keys, plans and usage.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Adds the API gateway endpoints to the registry, one Endpoint row for each method and path. The
// lists in the unnamed namespace hold field names, and appendAPIProductContract() gives them their
// place in a body with prefix() and joins them with cat(). One list therefore serves several rows:
// id becomes data[].id in the gateway list and data.id in the single gateway. Each list is a
// function-local static, built at the first call and returned by reference after that.
const Fields& gatewayFields() {
    static const Fields f = {
        "id", "subdomain", "custom_domain", "status", "knative_region_id", "region.id", "region.name", "host",
        "rate_limit.average", "rate_limit.burst", "routes[].id", "routes[].path", "routes[].methods",
        "routes[].project_id", "routes[].project.id", "routes[].project.name", "routes[].project.slug",
        "routes[].url",
    };
    return f;
}

// No name here also stands in gatewayFields(), which feeds Response on the same two rows. Moving a
// field from one list to the other changes the gateway list and the single gateway together.
const Fields& gatewayCapabilityFields() {
    // The seven auth settings of a route appear here under routes[]., bare in routeAuthFields()
    // and under data. in routeCapabilityFields(), each time written out by hand. A new setting has
    // to go into all three to be known in requests and in both kinds of answer.
    static const Fields f = {
        "custom_domain_pending.domain", "custom_domain_pending.verification.name",
        "custom_domain_pending.verification.value", "custom_domain_pending.dns_targets[].type",
        "custom_domain_pending.dns_targets[].value", "developer_page", "developer_page_key", "description",
        "status_message", "routes[].auth_mode", "routes[].jwt.jwks_url", "routes[].jwt.issuer",
        "routes[].jwt.audience", "routes[].jwt.subject_claim", "routes[].jwt.require_consumer",
        "routes[].gateway_only", "custom_domain_pending.verification.type",
        "custom_domain_pending.dns_targets[].name", "custom_domain_verified_at", "developer_page_metrics",
        "routes[].environment", "routes[].environment_id",
    };
    return f;
}

// Body fields shared by the creation and the update of a route. A request has no data wrapper, so
// gateway_only is sent at the top level and jwt.issuer inside a jwt object.
const Fields& routeAuthFields() {
    static const Fields f = {"auth_mode",         "jwt.jwks_url",         "jwt.issuer",  "jwt.audience",
                             "jwt.subject_claim", "jwt.require_consumer", "gateway_only"};
    return f;
}

// Unlike its neighbours, this list already carries data. in each name and goes into the two route
// rows as it is. Running it through prefix() as well would give data.data.methods.
const Fields& routeCapabilityFields() {
    static const Fields f = {
        "data.methods",      "data.project.id",   "data.project.name",     "data.project.slug",
        "data.url",          "data.auth_mode",    "data.jwt.jwks_url",     "data.jwt.issuer",
        "data.jwt.audience", "data.jwt.subject_claim", "data.jwt.require_consumer", "data.gateway_only",
    };
    return f;
}

const Fields& consumerFields() {
    static const Fields f = {"id",      "gateway_id", "scope",  "name",     "email",      "external_id", "jwt_subject",
                             "plan_id", "plan.name",  "status", "metadata", "keys.total", "keys.active", "can_manage"};
    return f;
}

// The part of a consumer that a caller may write; all seven names are in consumerFields() too. The
// creation row alone adds gateway_id, so an update has no field that moves a consumer to another
// gateway.
const Fields& consumerInputFields() {
    static const Fields f = {"name", "email", "external_id", "jwt_subject", "plan_id", "status", "metadata"};
    return f;
}

// The key value itself is not among these fields. Adding key here would put data[].key into the
// key list and data.key into the update and revoke answers.
const Fields& keyFields() {
    static const Fields f = {"id",     "consumer_id", "name",       "prefix",       "scopes",         "plan_id",
                             "status", "expires_at",  "revoked_at", "last_used_at", "rotated_from_id"};
    return f;
}

// Names the members of each scope, route_id and methods, where keyFields() lists scopes only as a
// whole. Creation and update take the same body. status is not in it, as revoking has a row of its
// own.
const Fields& keyInputFields() {
    static const Fields f = {"name", "scopes[].route_id", "scopes[].methods", "plan_id", "expires_at"};
    return f;
}

const Fields& planFields() {
    static const Fields f = {"id",    "gateway_id",      "scope",         "name",          "description",
                             "rate_per_second", "burst", "rate_per_minute", "quota_per_day", "quota_per_month"};
    return f;
}

// This is planFields() without id, gateway_id and scope. A new limit belongs in both lists, or it
// could be sent but not read back.
const Fields& planInputFields() {
    static const Fields f = {"name",           "description",   "rate_per_second", "burst",
                             "rate_per_minute", "quota_per_day", "quota_per_month"};
    return f;
}

// The usage row lists these 13 counters twice, under totals. and under data[]., which gives 26
// fields. Only counters that exist at both levels belong here: unauthorized, forbidden,
// rate_limited and quota_exceeded stand under totals. alone, so the row writes them by hand.
const Fields& usageCountFields() {
    static const Fields f = {"responses",      "status_2xx",     "status_3xx",     "status_4xx",    "status_5xx",
                             "upstream_errors", "errors",        "latency_avg_ms", "latency_p50_ms", "latency_p95_ms",
                             "latency_p99_ms", "bytes_in",       "bytes_out"};
    return f;
}

}  // namespace

// Appends to whatever rows already holds, without a check for a repeated method and path. Listing,
// reading and updating a gateway and the three route rows leave Optional at its default; each
// other row sets it to true.
void appendAPIProductContract(std::vector<Endpoint>& rows) {
    // Sources are shared by group, not chosen by row: each gateway, route and custom domain row
    // carries all four names, even the one that only deletes a route.
    const Fields gateways = {"server/gateways/gateways", "server/gateways/routes", "server/gateways/custom_domain",
                             "server/gateways/developer_page"};
    const Fields consumers = {"server/gateways/consumers", "server/gateways/keys"};
    const Fields plans = {"server/gateways/plans"};
    const Fields usage = {"server/gateways/usage"};
    // Creation and rotation, which both answer 201, are the two rows that list data.key. The other
    // key rows use keyFields() alone.
    const Fields keyAnswer = cat({prefix("data.", keyFields()), {"data.key"}});

    // Designated initializers must follow the order in which Endpoint declares its members, so
    // Query and Request come before Response, followed by Status, Sources, Capabilities, Optional
    // and FreeForm. A member left out keeps its default, so Status is written only where the
    // answer is 201 or 204.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/gateways",
         .Response = prefix("data[].", gatewayFields()),
         .Sources = gateways,
         .Capabilities = prefix("data[].", gatewayCapabilityFields())},
        {.Method = "GET",
         .Path = "/gateways/{gateway}",
         .Response = prefix("data.", gatewayFields()),
         .Sources = gateways,
         .Capabilities = prefix("data.", gatewayCapabilityFields())},
        {.Method = "PATCH",
         .Path = "/gateways/{gateway}",
         .Request = {"rate_limit.average", "rate_limit.burst", "developer_page", "description",
                     "developer_page_metrics"},
         .Response = {"data.id", "data.rate_limit.average", "data.rate_limit.burst"},
         .Sources = gateways,
         .Capabilities = {"data.developer_page", "data.developer_page_key", "data.developer_page_metrics",
                          "data.description", "data.custom_domain_pending.domain"}},
        {.Method = "POST",
         .Path = "/gateways",
         .Request = {"knative_region_id"},
         .Response = {"data.id", "data.host", "data.knative_region_id"},
         .Sources = gateways,
         .Optional = true},
        {.Method = "POST",
         .Path = "/gateways/{gateway}/routes",
         .Request = cat({{"project_id", "environment", "path", "methods"}, routeAuthFields()}),
         .Response = {"data.id", "data.path", "data.project_id"},
         .Status = 201,
         .Sources = gateways,
         .Capabilities = cat({{"data.environment", "data.environment_id"}, routeCapabilityFields()})},
        {.Method = "DELETE", .Path = "/gateways/{gateway}/routes/{route}", .Status = 204, .Sources = gateways},
        {.Method = "PATCH",
         .Path = "/gateways/{gateway}/routes/{route}",
         .Request = cat({{"path", "methods"}, routeAuthFields()}),
         .Response = {"data.id", "data.path"},
         .Sources = gateways,
         .Capabilities = routeCapabilityFields()},
        {.Method = "PUT",
         .Path = "/gateways/{gateway}/custom-domain",
         .Request = {"domain"},
         .Response = {"data.id", "data.custom_domain_pending.domain"},
         .Sources = gateways,
         .Optional = true},
        {.Method = "POST",
         .Path = "/gateways/{gateway}/custom-domain/verify",
         .Response = {"data.custom_domain"},
         .Sources = gateways,
         .Optional = true},
        {.Method = "DELETE",
         .Path = "/gateways/{gateway}/custom-domain",
         .Response = {"data.id"},
         .Sources = gateways,
         .Optional = true},
        // 10
        {.Method = "GET",
         .Path = "/api-consumers",
         .Query = {"gateway_id"},
         .Response = prefix("data[].", consumerFields()),
         .Sources = consumers,
         .Optional = true},
        {.Method = "POST",
         .Path = "/api-consumers",
         .Request = cat({{"gateway_id"}, consumerInputFields()}),
         .Response = prefix("data.", consumerFields()),
         .Status = 201,
         .Sources = consumers,
         .Optional = true,
         .FreeForm = {"metadata"}},
        {.Method = "GET",
         .Path = "/api-consumers/{apiConsumer}",
         .Response = prefix("data.", consumerFields()),
         .Sources = consumers,
         .Optional = true},
        {.Method = "PATCH",
         .Path = "/api-consumers/{apiConsumer}",
         .Request = consumerInputFields(),
         .Response = prefix("data.", consumerFields()),
         .Sources = consumers,
         .Optional = true,
         .FreeForm = {"metadata"}},
        {.Method = "DELETE",
         .Path = "/api-consumers/{apiConsumer}",
         .Status = 204,
         .Sources = consumers,
         .Optional = true},
        {.Method = "GET",
         .Path = "/api-consumers/{apiConsumer}/keys",
         .Response = prefix("data[].", keyFields()),
         .Sources = consumers,
         .Optional = true},
        {.Method = "POST",
         .Path = "/api-consumers/{apiConsumer}/keys",
         .Request = keyInputFields(),
         .Response = keyAnswer,
         .Status = 201,
         .Sources = consumers,
         .Optional = true},
        {.Method = "PATCH",
         .Path = "/api-keys/{apiKey}",
         .Request = keyInputFields(),
         .Response = prefix("data.", keyFields()),
         .Sources = consumers,
         .Optional = true},
        {.Method = "POST",
         .Path = "/api-keys/{apiKey}/rotate",
         .Request = {"overlap_minutes"},
         .Response = keyAnswer,
         .Status = 201,
         .Sources = consumers,
         .Optional = true},
        {.Method = "POST",
         .Path = "/api-keys/{apiKey}/revoke",
         .Response = prefix("data.", keyFields()),
         .Sources = consumers,
         .Optional = true},
        // 20
        {.Method = "GET",
         .Path = "/api-plans",
         .Query = {"gateway_id"},
         .Response = prefix("data[].", planFields()),
         .Sources = plans,
         .Optional = true},
        {.Method = "POST",
         .Path = "/api-plans",
         .Request = cat({{"gateway_id"}, planInputFields()}),
         .Response = prefix("data.", planFields()),
         .Status = 201,
         .Sources = plans,
         .Optional = true},
        {.Method = "PATCH",
         .Path = "/api-plans/{apiPlan}",
         .Request = planInputFields(),
         .Response = prefix("data.", planFields()),
         .Sources = plans,
         .Optional = true},
        {.Method = "DELETE", .Path = "/api-plans/{apiPlan}", .Status = 204, .Sources = plans, .Optional = true},
        {.Method = "GET",
         .Path = "/api-usage",
         .Query = {"gateway_id", "consumer_id", "key_id", "route_id", "from", "to", "group_by"},
         .Response = cat({{"from", "to", "group_by", "totals.requests", "totals.unauthorized", "totals.forbidden",
                           "totals.rate_limited", "totals.quota_exceeded", "data[].period", "data[].consumer_id",
                           "data[].subject", "data[].key_id", "data[].route_id", "data[].path", "data[].requests"},
                          prefix("totals.", usageCountFields()), prefix("data[].", usageCountFields())}),
         .Sources = usage,
         .Optional = true},
    });
}

}  // namespace zelk::api
