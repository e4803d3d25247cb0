/*
 * Reads a region's cert-manager record over the API, starts its install and removal, downloads the
 * CA certificate and waits for a change to finish. The record tables map JSON keys to struct
 * members, and each request path is built by certManagerPath. Install and removal return as soon
 * as the server has answered, so a caller starts the change first and then calls
 * WaitRegionCertManager, which polls through GetRegionCertManager. Nothing is kept between calls.
 */
#include "api/regions/cert_manager.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/regions/addon_wait.hpp"
#include "api/regions/lifecycle.hpp"
#include "api/url.hpp"

namespace zelk::api {

// The quoted names are the JSON keys exchanged with the server, so they must stay as the server
// spells them, while a C++ member can be renamed without changing the exchange.
ZELK_RECORD_DEFINE(CertManagerIssuer, F("name", &CertManagerIssuer::Name, OmitEmpty),
                   F("kind", &CertManagerIssuer::Kind, OmitEmpty), F("source", &CertManagerIssuer::Source, OmitEmpty))
ZELK_RECORD_DEFINE(CertManagerPlan, F("kind", &CertManagerPlan::Kind), F("reason", &CertManagerPlan::Reason))
ZELK_RECORD_DEFINE(CertManagerAcme, F("email", &CertManagerAcme::Email, OmitEmpty),
                   F("email_source", &CertManagerAcme::EmailSource, OmitEmpty),
                   F("server", &CertManagerAcme::Server, OmitEmpty), F("public", &CertManagerAcme::Public),
                   F("public_reason", &CertManagerAcme::PublicReason, OmitEmpty))
ZELK_RECORD_DEFINE(CertManagerCluster, F("present", &CertManagerCluster::Present), F("zelk", &CertManagerCluster::Zelk),
                   F("namespace", &CertManagerCluster::Namespace, OmitEmpty),
                   F("version", &CertManagerCluster::Version, OmitEmpty),
                   F("available", &CertManagerCluster::Available), F("drift", &CertManagerCluster::Drift, OmitEmpty),
                   F("issuer_exists", &CertManagerCluster::IssuerExists),
                   F("issuer_ready", &CertManagerCluster::IssuerReady),
                   F("issuer_message", &CertManagerCluster::IssuerMessage, OmitEmpty),
                   F("ca_available", &CertManagerCluster::CAAvailable),
                   F("domain_certificates", &CertManagerCluster::DomainCertificates))
ZELK_RECORD_DEFINE(RegionCertManager, F("status", &RegionCertManager::Status),
                   F("message", &RegionCertManager::Message, OmitEmpty), F("managed", &RegionCertManager::Managed),
                   F("version", &RegionCertManager::Version, OmitEmpty),
                   F("namespace", &RegionCertManager::Namespace, OmitEmpty),
                   F("chart_version", &RegionCertManager::ChartVersion, OmitEmpty),
                   F("install_enabled", &RegionCertManager::InstallEnabled), F("issuer", &RegionCertManager::Issuer),
                   F("issuer_mode", &RegionCertManager::IssuerMode, OmitEmpty), F("plan", &RegionCertManager::Plan),
                   F("acme", &RegionCertManager::Acme), F("domains", &RegionCertManager::Domains),
                   F("can_manage", &RegionCertManager::CanManage),
                   F("cluster", &RegionCertManager::Cluster, OmitEmpty),
                   F("cluster_error", &RegionCertManager::ClusterError, OmitEmpty))

namespace {

// `below` is appended as it stands and must bring its own leading slash: "/ca-certificate" gives
// /knative-regions/{id}/cert-manager/ca-certificate, and the default gives the resource itself.
// Only the region ID goes through segment.
std::string certManagerPath(const std::string& regionID, const std::string& below = "") {
    return "/knative-regions/" + segment(regionID) + "/cert-manager" + below;
}

}  // namespace

RegionCertManager GetRegionCertManager(const Client& c, std::stop_token ctx, const std::string& regionID,
                                       bool cluster) {
    Request r{.Method = "GET", .Path = certManagerPath(regionID)};
    // The parameter is sent only to turn the cluster read off. With `cluster` true the query stays
    // empty and the server's default applies.
    if (!cluster) r.Query["cluster"] = {"0"};
    return doObject<RegionCertManager>(c, ctx, r);
}

RegionOperation InstallRegionCertManager(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return regionOperation(c, ctx, "POST", certManagerPath(regionID));
}

// Uses the same path as the install; the HTTP method alone tells the two apart.
RegionOperation RemoveRegionCertManager(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return regionOperation(c, ctx, "DELETE", certManagerPath(regionID));
}

// Calls do_ with a string instead of doObject, because the certificate is text and must not pass
// through the JSON decoder. Accept also names JSON, so the caller has to be ready for a body that
// is not PEM.
std::string RegionCertManagerCA(const Client& c, std::stop_token ctx, const std::string& regionID) {
    std::string body;
    c.do_(ctx,
          {.Method = "GET",
           .Path = certManagerPath(regionID, "/ca-certificate"),
           .Accept = "application/x-pem-file, application/json"},
          &body);
    return body;
}

RegionCertManager WaitRegionCertManager(const Client& c, std::stop_token ctx, const std::string& regionID,
                                        const std::string& regionName, const WaitOptions& o,
                                        std::optional<RegionCertManager>* last) {
    // Each poll passes `cluster` as false and so spares the server a read from the cluster. Fetch
    // uses the token addonWait hands it rather than ctx, which lets the wait stop a request that
    // is under way. It captures the parameters by reference, so it must not be called after this
    // function has returned.
    return addonWait<RegionCertManager>(
        ctx, o,
        {.TimeoutWhat = "cert-manager of " + regionName,
         .Fetch = [&](std::stop_token t) { return GetRegionCertManager(c, t, regionID, false); },
         .Read = [](const RegionCertManager& r) { return std::pair(r.Status, r.Message); },
         .Polling = installingOrUninstalling,
         .FailWhat = "cert-manager of region",
         .FailRef = regionName},
        last);
}

}  // namespace zelk::api
