// Records of API gateways and what hangs under them: routes with their authentication, the
// custom domain, consumers, API keys, plans and the usage of the gateways' API.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace zelk::api {

// The token check of a route that asks callers for a JWT.
struct RouteJWT {
    std::string JWKSURL{};
    std::string Issuer{};
    std::string Audience{};
    std::string SubjectClaim{};
    bool RequireConsumer = false;
};
ZELK_RECORD_DECLARE(RouteJWT)

// A rate limit per caller address.
struct GatewayLimit {
    int64_t Average = 0;  // requests per second
    int64_t Burst = 0;
};
ZELK_RECORD_DECLARE(GatewayLimit)

// One DNS record to create, as the gateway's pending domain lists them.
struct GatewayDNSRecord {
    std::string Type{};
    std::string Name{};
    std::string Value{};
};
ZELK_RECORD_DECLARE(GatewayDNSRecord)

// A custom domain that waits for its DNS records.
struct PendingDomain {
    std::string Domain{};
    GatewayDNSRecord Verification{};             // the TXT record proving ownership
    std::vector<GatewayDNSRecord> DNSTargets{};  // one of them points the domain at the gateway
};
ZELK_RECORD_DECLARE(PendingDomain)

struct GatewayRegion {
    std::string ID{};
    std::string Name{};
};
ZELK_RECORD_DECLARE(GatewayRegion)

struct GatewayProject {
    std::string ID{};
    std::string Name{};
    std::string Slug{};
};
ZELK_RECORD_DECLARE(GatewayProject)

struct GatewayRoute {
    std::string ID{};
    std::string Path{};
    std::vector<std::string> Methods{};  // empty: all
    std::string ProjectID{};
    std::optional<GatewayProject> Project{};
    std::string Environment{};  // empty: the project's own workload
    std::string EnvironmentID{};
    std::string URL{};
    std::string AuthMode{};  // public, key or jwt; empty counts as public
    std::optional<RouteJWT> JWT{};
    bool GatewayOnly = false;
};
ZELK_RECORD_DECLARE(GatewayRoute)

struct Gateway {
    std::string ID{};
    std::string Subdomain{};
    std::string CustomDomain{};
    std::optional<PendingDomain> CustomDomainPending{};
    std::string CustomDomainVerifiedAt{};
    std::string Status{};
    std::string StatusMessage{};
    std::string RegionID{};
    std::optional<GatewayRegion> Region{};
    std::string Host{};
    std::optional<GatewayLimit> RateLimit{};
    bool DeveloperPage = false;
    std::string DeveloperPageKey{};
    bool DeveloperPageMetrics = false;
    std::string Description{};
    std::vector<GatewayRoute> Routes{};
    std::string CreatedAt{};
};
ZELK_RECORD_DECLARE(Gateway)

// How callers of a route authenticate; the body of an authentication change. Only what is
// set is sent (an explicit false included).
struct RouteAuthInput {
    std::string AuthMode{};
    std::optional<RouteJWT> JWT{};
    std::optional<bool> GatewayOnly{};
};
ZELK_RECORD_DECLARE(RouteAuthInput)

// The body of a new route.
struct GatewayRouteInput {
    std::string ProjectID{};
    std::string Environment{};
    std::string Path{};
    std::vector<std::string> Methods{};
    std::string AuthMode{};
    std::optional<RouteJWT> JWT{};
    std::optional<bool> GatewayOnly{};

    // The authentication part, when the input asks for any.
    std::optional<RouteAuthInput> settings() const;
};
ZELK_RECORD_DECLARE(GatewayRouteInput)

struct APIPlanRef {
    std::string ID{};
    std::string Name{};
};
ZELK_RECORD_DECLARE(APIPlanRef)

struct APIKeyCounts {
    int64_t Total = 0;
    int64_t Active = 0;
};
ZELK_RECORD_DECLARE(APIKeyCounts)

// Someone who calls the gateways' routes with keys: of one gateway, or of the organisation.
struct APIConsumer {
    std::string ID{};
    std::string GatewayID{};
    std::string Scope{};
    std::string Name{};
    std::string Email{};
    std::string ExternalID{};  // customer number in the user's invoicing system
    std::string JWTSubject{};
    std::string PlanID{};
    std::optional<APIPlanRef> Plan{};
    std::string Status{};  // active or suspended
    std::map<std::string, Json> Metadata{};
    std::optional<APIKeyCounts> Keys{};
    bool CanManage = false;
    std::string CreatedAt{};
};
ZELK_RECORD_DECLARE(APIConsumer)

struct APIConsumerInput {
    std::string GatewayID{};
    std::string Name{};
    std::string Email{};
    std::string ExternalID{};
    std::string JWTSubject{};
    std::string PlanID{};
    std::string Status{};
    std::map<std::string, Json> Metadata{};
};
ZELK_RECORD_DECLARE(APIConsumerInput)

// One route a key opens; no methods: every method.
struct KeyScope {
    std::string RouteID{};
    std::vector<std::string> Methods{};
};
ZELK_RECORD_DECLARE(KeyScope)

struct APIKey {
    std::string ID{};
    std::string ConsumerID{};
    std::string Name{};
    std::string Prefix{};
    std::vector<KeyScope> Scopes{};  // empty: every route the consumer may call
    std::string PlanID{};
    std::string Status{};
    std::string ExpiresAt{};
    std::string RevokedAt{};
    std::string LastUsedAt{};
    std::string RotatedFrom{};
    std::string CreatedAt{};
    std::string Key{};  // the secret itself; only a new or rotated key carries it
};
ZELK_RECORD_DECLARE(APIKey)

struct APIKeyInput {
    std::string Name{};
    std::vector<KeyScope> Scopes{};
    std::string PlanID{};
    std::string ExpiresAt{};
};
ZELK_RECORD_DECLARE(APIKeyInput)

// Rate limits and quotas; an absent limit is no limit.
struct APIPlanLimits {
    std::optional<int64_t> RatePerSecond{};
    std::optional<int64_t> Burst{};  // without it the burst is the rate
    std::optional<int64_t> RatePerMinute{};
    std::optional<int64_t> QuotaPerDay{};
    std::optional<int64_t> QuotaPerMonth{};

    // "20/s (burst 50), 5000000/month"; "no limits" without any.
    std::string String() const;
};
ZELK_RECORD_DECLARE(APIPlanLimits)

struct APIPlan {
    std::string ID{};
    std::string GatewayID{};
    std::string Scope{};
    std::string Name{};
    std::string Description{};
    APIPlanLimits Limits{};  // at the record's top level

    std::string String() const { return Limits.String(); }
};
ZELK_RECORD_DECLARE(APIPlan)

struct APIPlanInput {
    std::string GatewayID{};
    std::string Name{};
    std::string Description{};
    APIPlanLimits Limits{};  // at the record's top level
};
ZELK_RECORD_DECLARE(APIPlanInput)

// The counters of one usage row or of the totals. Absent latencies are written as null.
struct UsageCounts {
    int64_t Requests = 0;
    int64_t Unauthorized = 0;
    int64_t Forbidden = 0;
    int64_t RateLimited = 0;
    int64_t QuotaExceeded = 0;
    int64_t Responses = 0;
    int64_t Status2xx = 0;
    int64_t Status3xx = 0;
    int64_t Status4xx = 0;
    int64_t Status5xx = 0;
    int64_t UpstreamErrors = 0;
    int64_t Errors = 0;
    std::optional<double> LatencyAvgMS{};
    std::optional<double> LatencyP50MS{};
    std::optional<double> LatencyP95MS{};
    std::optional<double> LatencyP99MS{};
    int64_t BytesIn = 0;
    int64_t BytesOut = 0;

    // Calls the gateway refused: 401, 403 and 429 answers.
    int64_t Refused() const { return Unauthorized + Forbidden + RateLimited + QuotaExceeded; }
};
ZELK_RECORD_DECLARE(UsageCounts)

struct UsageConsumer {
    std::string ID{};
    std::string Name{};
    std::string ExternalID{};
};
ZELK_RECORD_DECLARE(UsageConsumer)

struct UsageKey {
    std::string ID{};
    std::string Name{};
    std::string Prefix{};
};
ZELK_RECORD_DECLARE(UsageKey)

// One group of a usage answer: the counters, then what the group is.
struct UsageRow {
    UsageCounts Counts{};
    std::string Period{};
    std::string ConsumerID{};
    std::optional<UsageConsumer> Consumer{};
    std::string Subject{};
    std::string KeyID{};
    std::optional<UsageKey> Key{};
    std::string RouteID{};
    std::string Path{};
};
ZELK_RECORD_DECLARE(UsageRow)

struct APIUsage {
    std::string From{};
    std::string To{};
    std::string GroupBy{};
    UsageCounts Totals{};
    std::vector<UsageRow> Data{};
};
ZELK_RECORD_DECLARE(APIUsage)

struct APIUsageFilter {
    std::string GatewayID{};
    std::string ConsumerID{};
    std::string KeyID{};
    std::string RouteID{};
    std::string From{};
    std::string To{};
    std::string GroupBy{};
};

}  // namespace zelk::api
