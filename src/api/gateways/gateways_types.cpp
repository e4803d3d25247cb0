/*
 * Maps the gateway API's records to and from JSON and adds two helpers on them. Each
 * ZELK_RECORD_DEFINE ties a struct's members to their names in the JSON; the request code then
 * writes inputs with Json(in) and reads answers through sendData or decodeObject. settings() picks
 * the authentication part out of a new route for a possible second request, and
 * APIPlanLimits::String() puts a plan's limits into words.
 */
#include "api/gateways/gateways_types.hpp"

#include <fmt/format.h>

#include "util/json.hpp"

namespace zelk::api {

// The string is the name in the JSON and may differ from the member: RegionID travels as
// knative_region_id. RouteAuthInput and GatewayRouteInput use the same three names for
// authentication, so AddGatewayRoute can repeat in a second request what the create request
// carried. GatewayRoute::AuthMode has to stay empty when the answer has no auth_mode, since that
// is how AddGatewayRoute sees that the server did not report it. GatewayLimit lists burst without
// OmitEmpty; UpdateGateway builds its limit by hand and leaves out a burst of 0.
ZELK_RECORD_DEFINE(RouteJWT, F("jwks_url", &RouteJWT::JWKSURL), F("issuer", &RouteJWT::Issuer, OmitEmpty),
                   F("audience", &RouteJWT::Audience, OmitEmpty),
                   F("subject_claim", &RouteJWT::SubjectClaim, OmitEmpty),
                   F("require_consumer", &RouteJWT::RequireConsumer))
ZELK_RECORD_DEFINE(GatewayLimit, F("average", &GatewayLimit::Average), F("burst", &GatewayLimit::Burst))
ZELK_RECORD_DEFINE(GatewayDNSRecord, F("type", &GatewayDNSRecord::Type), F("name", &GatewayDNSRecord::Name),
                   F("value", &GatewayDNSRecord::Value))
ZELK_RECORD_DEFINE(PendingDomain, F("domain", &PendingDomain::Domain),
                   F("verification", &PendingDomain::Verification),
                   F("dns_targets", &PendingDomain::DNSTargets))
ZELK_RECORD_DEFINE(GatewayRegion, F("id", &GatewayRegion::ID), F("name", &GatewayRegion::Name))
ZELK_RECORD_DEFINE(GatewayProject, F("id", &GatewayProject::ID), F("name", &GatewayProject::Name),
                   F("slug", &GatewayProject::Slug))
ZELK_RECORD_DEFINE(GatewayRoute, F("id", &GatewayRoute::ID), F("path", &GatewayRoute::Path),
                   F("methods", &GatewayRoute::Methods, OmitEmpty), F("project_id", &GatewayRoute::ProjectID),
                   F("project", &GatewayRoute::Project, OmitEmpty),
                   F("environment", &GatewayRoute::Environment, OmitEmpty),
                   F("environment_id", &GatewayRoute::EnvironmentID, OmitEmpty),
                   F("url", &GatewayRoute::URL, OmitEmpty), F("auth_mode", &GatewayRoute::AuthMode, OmitEmpty),
                   F("jwt", &GatewayRoute::JWT, OmitEmpty), F("gateway_only", &GatewayRoute::GatewayOnly))
ZELK_RECORD_DEFINE(Gateway, F("id", &Gateway::ID), F("subdomain", &Gateway::Subdomain),
                   F("custom_domain", &Gateway::CustomDomain, OmitEmpty),
                   F("custom_domain_pending", &Gateway::CustomDomainPending, OmitEmpty),
                   F("custom_domain_verified_at", &Gateway::CustomDomainVerifiedAt, OmitEmpty),
                   F("status", &Gateway::Status), F("status_message", &Gateway::StatusMessage, OmitEmpty),
                   F("knative_region_id", &Gateway::RegionID), F("region", &Gateway::Region, OmitEmpty),
                   F("host", &Gateway::Host), F("rate_limit", &Gateway::RateLimit, OmitEmpty),
                   F("developer_page", &Gateway::DeveloperPage),
                   F("developer_page_key", &Gateway::DeveloperPageKey, OmitEmpty),
                   F("developer_page_metrics", &Gateway::DeveloperPageMetrics, OmitEmpty),
                   F("description", &Gateway::Description, OmitEmpty), F("routes", &Gateway::Routes),
                   F("created_at", &Gateway::CreatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(RouteAuthInput, F("auth_mode", &RouteAuthInput::AuthMode, OmitEmpty),
                   F("jwt", &RouteAuthInput::JWT, OmitEmpty),
                   F("gateway_only", &RouteAuthInput::GatewayOnly, OmitEmpty))
ZELK_RECORD_DEFINE(GatewayRouteInput, F("project_id", &GatewayRouteInput::ProjectID),
                   F("environment", &GatewayRouteInput::Environment, OmitEmpty),
                   F("path", &GatewayRouteInput::Path), F("methods", &GatewayRouteInput::Methods, OmitEmpty),
                   F("auth_mode", &GatewayRouteInput::AuthMode, OmitEmpty),
                   F("jwt", &GatewayRouteInput::JWT, OmitEmpty),
                   F("gateway_only", &GatewayRouteInput::GatewayOnly, OmitEmpty))

std::optional<RouteAuthInput> GatewayRouteInput::settings() const {
    // An empty result makes AddGatewayRoute skip its UpdateRouteAuth step, as there is nothing to
    // set. One given member is enough for a result: with only GatewayOnly set, AuthMode and JWT
    // are handed on empty, and both are marked OmitEmpty in the record above.
    if (AuthMode.empty() && !JWT && !GatewayOnly) return std::nullopt;
    return RouteAuthInput{AuthMode, JWT, GatewayOnly};
}

// The input records here serve creation; the update calls take raw JSON instead, which can hold an
// explicit null. APIKey::Key is marked OmitEmpty, as the secret comes with the answer that creates
// a key and not with later ones. Embed takes no name: the five limits have no key of their own and
// lie beside the plan's members, as in {"name":"basic","rate_per_second":10}. The name of a new
// limit must therefore differ from those of the plan's own members.
ZELK_RECORD_DEFINE(APIPlanRef, F("id", &APIPlanRef::ID), F("name", &APIPlanRef::Name))
ZELK_RECORD_DEFINE(APIKeyCounts, F("total", &APIKeyCounts::Total), F("active", &APIKeyCounts::Active))
ZELK_RECORD_DEFINE(APIConsumer, F("id", &APIConsumer::ID), F("gateway_id", &APIConsumer::GatewayID, OmitEmpty),
                   F("scope", &APIConsumer::Scope), F("name", &APIConsumer::Name),
                   F("email", &APIConsumer::Email, OmitEmpty),
                   F("external_id", &APIConsumer::ExternalID, OmitEmpty),
                   F("jwt_subject", &APIConsumer::JWTSubject, OmitEmpty),
                   F("plan_id", &APIConsumer::PlanID, OmitEmpty), F("plan", &APIConsumer::Plan, OmitEmpty),
                   F("status", &APIConsumer::Status), F("metadata", &APIConsumer::Metadata, OmitEmpty),
                   F("keys", &APIConsumer::Keys, OmitEmpty), F("can_manage", &APIConsumer::CanManage),
                   F("created_at", &APIConsumer::CreatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(APIConsumerInput, F("gateway_id", &APIConsumerInput::GatewayID, OmitEmpty),
                   F("name", &APIConsumerInput::Name, OmitEmpty), F("email", &APIConsumerInput::Email, OmitEmpty),
                   F("external_id", &APIConsumerInput::ExternalID, OmitEmpty),
                   F("jwt_subject", &APIConsumerInput::JWTSubject, OmitEmpty),
                   F("plan_id", &APIConsumerInput::PlanID, OmitEmpty),
                   F("status", &APIConsumerInput::Status, OmitEmpty),
                   F("metadata", &APIConsumerInput::Metadata, OmitEmpty))
ZELK_RECORD_DEFINE(KeyScope, F("route_id", &KeyScope::RouteID), F("methods", &KeyScope::Methods, OmitEmpty))
ZELK_RECORD_DEFINE(APIKey, F("id", &APIKey::ID), F("consumer_id", &APIKey::ConsumerID), F("name", &APIKey::Name),
                   F("prefix", &APIKey::Prefix), F("scopes", &APIKey::Scopes, OmitEmpty),
                   F("plan_id", &APIKey::PlanID, OmitEmpty), F("status", &APIKey::Status),
                   F("expires_at", &APIKey::ExpiresAt, OmitEmpty), F("revoked_at", &APIKey::RevokedAt, OmitEmpty),
                   F("last_used_at", &APIKey::LastUsedAt, OmitEmpty),
                   F("rotated_from_id", &APIKey::RotatedFrom, OmitEmpty),
                   F("created_at", &APIKey::CreatedAt, OmitEmpty), F("key", &APIKey::Key, OmitEmpty))
ZELK_RECORD_DEFINE(APIKeyInput, F("name", &APIKeyInput::Name), F("scopes", &APIKeyInput::Scopes, OmitEmpty),
                   F("plan_id", &APIKeyInput::PlanID, OmitEmpty),
                   F("expires_at", &APIKeyInput::ExpiresAt, OmitEmpty))
ZELK_RECORD_DEFINE(APIPlanLimits, F("rate_per_second", &APIPlanLimits::RatePerSecond, OmitEmpty),
                   F("burst", &APIPlanLimits::Burst, OmitEmpty),
                   F("rate_per_minute", &APIPlanLimits::RatePerMinute, OmitEmpty),
                   F("quota_per_day", &APIPlanLimits::QuotaPerDay, OmitEmpty),
                   F("quota_per_month", &APIPlanLimits::QuotaPerMonth, OmitEmpty))
ZELK_RECORD_DEFINE(APIPlan, F("id", &APIPlan::ID), F("gateway_id", &APIPlan::GatewayID, OmitEmpty),
                   F("scope", &APIPlan::Scope), F("name", &APIPlan::Name),
                   F("description", &APIPlan::Description, OmitEmpty), Embed(&APIPlan::Limits))
ZELK_RECORD_DEFINE(APIPlanInput, F("gateway_id", &APIPlanInput::GatewayID, OmitEmpty),
                   F("name", &APIPlanInput::Name), F("description", &APIPlanInput::Description, OmitEmpty),
                   Embed(&APIPlanInput::Limits))

std::string APIPlanLimits::String() const {
    // Collects one text per limit that is set, from the shortest period to the longest, and joins
    // them at the end. A rate of 10 per second, a burst of 20 and a daily quota of 1000 give "10/s
    // (burst 20), 1000/day".
    std::vector<std::string> parts;
    // Tests whether the limit is set, not its value: a rate set to 0 is shown as "0/s", while an
    // unset one is left out. The same holds for the three periods below.
    if (RatePerSecond) {
        std::string s = fmt::format("{}/s", *RatePerSecond);
        // A burst is named only beside a per-second rate and only when it differs from it: a rate
        // of 10 with a burst of 10 stays "10/s".
        if (Burst && *Burst != *RatePerSecond) s += fmt::format(" (burst {})", *Burst);
        parts.push_back(std::move(s));
    }
    if (RatePerMinute) parts.push_back(fmt::format("{}/min", *RatePerMinute));
    if (QuotaPerDay) parts.push_back(fmt::format("{}/day", *QuotaPerDay));
    if (QuotaPerMonth) parts.push_back(fmt::format("{}/month", *QuotaPerMonth));
    // Answered before the join, which would give an empty text when no part was collected.
    if (parts.empty()) return "no limits";
    std::string out;
    // The separator goes before each part but the first, for which `out` is still empty: "10/s"
    // followed by "600/min" gives "10/s, 600/min".
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

// UsageRow embeds its counts, so requests, errors and the others lie beside the row's own members,
// while APIUsage keeps its totals under a key. The members that tell what a row stands for, such
// as period, consumer_id or route_id, are marked OmitEmpty, as a row need not have them all.
// APIUsage has a `data` member of its own next to from, to and totals; that is why GetAPIUsage
// decodes the whole answer and does not go through sendData.
ZELK_RECORD_DEFINE(UsageCounts, F("requests", &UsageCounts::Requests), F("unauthorized", &UsageCounts::Unauthorized),
                   F("forbidden", &UsageCounts::Forbidden), F("rate_limited", &UsageCounts::RateLimited),
                   F("quota_exceeded", &UsageCounts::QuotaExceeded), F("responses", &UsageCounts::Responses),
                   F("status_2xx", &UsageCounts::Status2xx), F("status_3xx", &UsageCounts::Status3xx),
                   F("status_4xx", &UsageCounts::Status4xx), F("status_5xx", &UsageCounts::Status5xx),
                   F("upstream_errors", &UsageCounts::UpstreamErrors), F("errors", &UsageCounts::Errors),
                   F("latency_avg_ms", &UsageCounts::LatencyAvgMS), F("latency_p50_ms", &UsageCounts::LatencyP50MS),
                   F("latency_p95_ms", &UsageCounts::LatencyP95MS), F("latency_p99_ms", &UsageCounts::LatencyP99MS),
                   F("bytes_in", &UsageCounts::BytesIn), F("bytes_out", &UsageCounts::BytesOut))
ZELK_RECORD_DEFINE(UsageConsumer, F("id", &UsageConsumer::ID), F("name", &UsageConsumer::Name),
                   F("external_id", &UsageConsumer::ExternalID, OmitEmpty))
ZELK_RECORD_DEFINE(UsageKey, F("id", &UsageKey::ID), F("name", &UsageKey::Name), F("prefix", &UsageKey::Prefix))
ZELK_RECORD_DEFINE(UsageRow, Embed(&UsageRow::Counts), F("period", &UsageRow::Period, OmitEmpty),
                   F("consumer_id", &UsageRow::ConsumerID, OmitEmpty),
                   F("consumer", &UsageRow::Consumer, OmitEmpty), F("subject", &UsageRow::Subject, OmitEmpty),
                   F("key_id", &UsageRow::KeyID, OmitEmpty), F("key", &UsageRow::Key, OmitEmpty),
                   F("route_id", &UsageRow::RouteID, OmitEmpty), F("path", &UsageRow::Path, OmitEmpty))
ZELK_RECORD_DEFINE(APIUsage, F("from", &APIUsage::From), F("to", &APIUsage::To),
                   F("group_by", &APIUsage::GroupBy), F("totals", &APIUsage::Totals), F("data", &APIUsage::Data))

}  // namespace zelk::api
