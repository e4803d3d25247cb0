// A region's supply chain: the settings record every operation answers, changing settings,
// the signing key, the scanner DB, the admission policy and its preview, the runtime image
// reports with their SBOM download, and the wait for one of its background parts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/wait_options.hpp"
#include "util/json.hpp"

namespace zelk::api {

class Client;
struct Download;

struct RetiredSigningKey {
    std::string Fingerprint{};
    std::string PublicKey{};
    std::string RetiredAt{};
};
ZELK_RECORD_DECLARE(RetiredSigningKey)

// The region as the supply-chain record names it.
struct SupplyChainRegion {
    std::string ID{};
    std::string Name{};
    bool HasRegistry = false;
    std::string RegistryMode{};
    std::string ProjectNamespace{};
};
ZELK_RECORD_DECLARE(SupplyChainRegion)

struct RegionSupplyChain {
    std::string RegionID{};
    bool SBOMEnabled = false;
    bool ScanEnabled = false;
    bool ScanExternalImages = false;
    int64_t RescanIntervalHours = 0;
    std::string ScannerDBMode{};
    std::string ScannerDBSource{};
    std::string ScannerDBStatus{};
    std::string ScannerDBUpdatedAt{};
    std::string ScannerDBRefreshedAt{};
    std::string ScannerDBMessage{};
    std::string GateMode{};
    std::optional<int64_t> GateMaxCritical{};  // none: no limit
    std::optional<int64_t> GateMaxHigh{};
    bool GateOnlyFixable = false;
    bool GateRequireScan = false;
    bool SigningEnabled = false;
    bool VerifyOnDeploy = false;
    bool AttestEnabled = false;
    std::string SigningStatus{};
    std::string SigningPublicKey{};
    std::string SigningKeyFingerprint{};  // empty: the region has no key
    std::string SigningKeyCreatedAt{};
    std::optional<std::vector<RetiredSigningKey>> SigningRetiredKeys{};
    std::string SigningMessage{};
    std::string AdmissionMode{};
    std::string AdmissionStatus{};
    std::string AdmissionMessage{};
    bool AdmissionRequireSBOM = false;
    std::optional<std::vector<std::string>> AdmissionExemptImages{};
    std::string CaaSPolicy{};
    std::optional<std::vector<std::string>> CaaSAllowedRegistries{};
    std::optional<std::vector<std::string>> CaaSTrustedKeys{};
    std::string DataLocation{};
    std::string UpdatedBy{};
    SupplyChainRegion Region{};
    std::string ScannerDBRepository{};
    std::string ScannerDBDefaultSource{};
    std::string SupplyChainNamespace{};
    bool CanManage = false;

    // The status and message of a background part: signing, scanner_db, or (any other name)
    // admission.
    std::pair<std::string, std::string> Status(const std::string& part) const;
};
ZELK_RECORD_DECLARE(RegionSupplyChain)

// Setting keys to their new JSON values; the server keeps every setting not named.
using RegionSupplyChainChange = std::map<std::string, Json>;

// What an admission install applies; the values and policy documents pass through as sent.
struct AdmissionPreview {
    std::string Release{};
    std::string Chart{};
    std::string ChartVersion{};
    std::string Namespace{};
    std::string ProjectNamespace{};
    std::string NamespaceLabel{};
    std::optional<Json> Values{};
    std::string NoMatchPolicy{};
    std::vector<Json> Policies{};

    // The metadata.name of each policy document that has one, in order.
    std::vector<std::string> PolicyNames() const;
};
ZELK_RECORD_DECLARE(AdmissionPreview)

// A runtime image built in the region; its report passes through as sent.
struct RuntimeImageReport {
    std::string BuildID{};
    std::string Runtime{};
    std::string Version{};
    std::string Status{};
    std::string Image{};
    std::optional<Json> Report{};
};
ZELK_RECORD_DECLARE(RuntimeImageReport)

// On /knative-regions/{id}/supply-chain: GET, PUT with a change, POST /signing-key, DELETE
// /signing-key/retired, POST /scanner-db/refresh, POST and DELETE /admission.
RegionSupplyChain GetRegionSupplyChain(const Client& c, std::stop_token ctx, const std::string& regionID);
RegionSupplyChain UpdateRegionSupplyChain(const Client& c, std::stop_token ctx, const std::string& regionID,
                                          const RegionSupplyChainChange& change);
RegionSupplyChain RotateRegionSigningKey(const Client& c, std::stop_token ctx, const std::string& regionID);
RegionSupplyChain ForgetRetiredSigningKeys(const Client& c, std::stop_token ctx, const std::string& regionID);
RegionSupplyChain RefreshScannerDB(const Client& c, std::stop_token ctx, const std::string& regionID);
// The body holds `mode` only when one is given.
RegionSupplyChain InstallAdmission(const Client& c, std::stop_token ctx, const std::string& regionID,
                                   const std::string& mode);
RegionSupplyChain UninstallAdmission(const Client& c, std::stop_token ctx, const std::string& regionID);
AdmissionPreview GetAdmissionPreview(const Client& c, std::stop_token ctx, const std::string& regionID);
// A missing or null list is the empty list.
std::vector<RuntimeImageReport> RegionRuntimeImages(const Client& c, std::stop_token ctx,
                                                    const std::string& regionID);

// GET …/public-key streamed into d (its byte count recorded there).
void WriteRegionPublicKey(const Client& c, std::stop_token ctx, const std::string& regionID, Download& d);
// GET …/runtime-images/{report}/sbom with the format (when not empty), streamed into d.
void DownloadRuntimeImageSBOM(const Client& c, std::stop_token ctx, const std::string& regionID,
                              const std::string& reportID, const std::string& format, Download& d);

// Polls while the part (signing, scanner_db, admission) is generating, refreshing, installing
// or removing; "failed" fails with the whole message. `last` as in addonWait.
RegionSupplyChain WaitRegionSupplyChain(const Client& c, std::stop_token ctx, const std::string& regionID,
                                        const std::string& regionName, const std::string& part,
                                        const WaitOptions& o, std::optional<RegionSupplyChain>* last = nullptr);

}  // namespace zelk::api
