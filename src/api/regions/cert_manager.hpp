// cert-manager of a region: its record (the recorded state and, when asked, the live one read
// from the cluster), install or reuse, removal, the region CA's certificate, and the wait for
// an install or removal.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/domains/domains_types.hpp"
#include "api/regions/regions_types.hpp"
#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

// The ClusterIssuer in use.
struct CertManagerIssuer {
    std::string Name{};
    std::string Kind{};    // acme, ca or own
    std::string Source{};  // "zelk" for an issuer the platform set up
};
ZELK_RECORD_DECLARE(CertManagerIssuer)

// The default issuer the platform chose, and why.
struct CertManagerPlan {
    std::string Kind{};
    std::string Reason{};
};
ZELK_RECORD_DECLARE(CertManagerPlan)

struct CertManagerAcme {
    std::string Email{};
    std::string EmailSource{};
    std::string Server{};
    bool Public = false;  // the region is reachable from the internet
    std::string PublicReason{};
};
ZELK_RECORD_DECLARE(CertManagerAcme)

// The live state read from the cluster.
struct CertManagerCluster {
    bool Present = false;
    bool Zelk = false;  // the platform's own installation
    std::string Namespace{};
    std::string Version{};
    bool Available = false;
    std::vector<std::string> Drift{};  // where it differs from what this release installs
    bool IssuerExists = false;
    bool IssuerReady = false;
    std::string IssuerMessage{};
    bool CAAvailable = false;
    int64_t DomainCertificates = 0;
};
ZELK_RECORD_DECLARE(CertManagerCluster)

struct RegionCertManager {
    std::string Status{};   // not_installed, installing, ready, uninstalling, error, …
    std::string Message{};  // may span lines
    std::optional<bool> Managed{};  // true: installed by the platform; false: the cluster's own
    std::string Version{};
    std::string Namespace{};
    std::string ChartVersion{};
    bool InstallEnabled = false;
    CertManagerIssuer Issuer{};
    std::string IssuerMode{};
    CertManagerPlan Plan{};
    CertManagerAcme Acme{};
    CertManagerDomains Domains{};
    bool CanManage = false;
    std::optional<CertManagerCluster> Cluster{};
    std::string ClusterError{};
};
ZELK_RECORD_DECLARE(RegionCertManager)

// GET /knative-regions/{id}/cert-manager; without `cluster` the recorded state alone (cluster=0).
RegionCertManager GetRegionCertManager(const Client& c, std::stop_token ctx, const std::string& regionID,
                                       bool cluster);
// POST and DELETE on /knative-regions/{id}/cert-manager.
RegionOperation InstallRegionCertManager(const Client& c, std::stop_token ctx, const std::string& regionID);
RegionOperation RemoveRegionCertManager(const Client& c, std::stop_token ctx, const std::string& regionID);
// GET /knative-regions/{id}/cert-manager/ca-certificate: the answer body unchanged.
std::string RegionCertManagerCA(const Client& c, std::stop_token ctx, const std::string& regionID);

// Polls the recorded state while installing or uninstalling; "error" fails with the message's
// last line. `last` as in addonWait.
RegionCertManager WaitRegionCertManager(const Client& c, std::stop_token ctx, const std::string& regionID,
                                        const std::string& regionName, const WaitOptions& o,
                                        std::optional<RegionCertManager>* last = nullptr);

}  // namespace zelk::api
