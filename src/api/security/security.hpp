// Supply-chain reports of project versions, deployments and model services: the report record
// and the records around it, the reads, a new scan, the wait until a scan settles and the SBOM
// downloads.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/wait_options.hpp"
#include "util/json.hpp"

namespace zelk::api {

class Client;
struct Download;
struct Version;

struct SeverityCounts {
    int64_t Critical = 0;
    int64_t High = 0;
    int64_t Medium = 0;
    int64_t Low = 0;
    int64_t Unknown = 0;  // carried and written, never counted
};
ZELK_RECORD_DECLARE(SeverityCounts)

struct FixableCounts {
    int64_t Critical = 0;
    int64_t High = 0;
};
ZELK_RECORD_DECLARE(FixableCounts)

struct SecurityFinding {
    std::string ID{};
    std::string Severity{};
    std::string Package{};
    std::string Installed{};
    std::string Fixed{};
    std::string Title{};
    std::string URL{};
    std::string Target{};
};
ZELK_RECORD_DECLARE(SecurityFinding)

// The supply-chain report of one image. `pending` and `running` are in progress, `failed` is a
// failure, anything else has settled.
struct SecurityReport {
    std::string ID{};
    std::string SubjectType{};
    std::string VersionID{};
    std::string ImageKind{};
    std::string ImageRef{};
    std::string ImageDigest{};
    std::string Status{};
    std::string SBOMStatus{};
    std::string ScanStatus{};
    std::string SignatureStatus{};
    std::string AttestationStatus{};
    SeverityCounts Counts{};
    FixableCounts Fixable{};
    int64_t FindingsTotal = 0;
    std::optional<int64_t> Packages{};
    std::string ScannedAt{};
    std::string SignedAt{};
    std::string SignatureKey{};
    std::string FinishedAt{};
    std::string Error{};
    std::vector<SecurityFinding> Findings{};
    std::vector<std::string> SBOMFormats{};
    std::string StartedAt{};
};
ZELK_RECORD_DECLARE(SecurityReport)

struct SecurityVersion {
    std::string ID{};
    int64_t Number = 0;
    std::string Label{};
    std::string BuildStatus{};
    std::string CreatedAt{};
    std::string ImageKind{};
    std::string Image{};
    bool Applicable = false;  // the version has an image to scan
    std::optional<SecurityReport> Report{};
};
ZELK_RECORD_DECLARE(SecurityVersion)

// The deploy-policy verdict for a version.
struct SecurityDecision {
    bool Applicable = false;
    bool Blocked = false;
    bool Overridden = false;
    std::vector<Json> Violations{};
    Json Policy = Json::object();
};
ZELK_RECORD_DECLARE(SecurityDecision)

struct VersionSecurity {
    SecurityVersion Version{};
    std::optional<SecurityReport> Report{};
    std::optional<SecurityDecision> Decision{};
};
ZELK_RECORD_DECLARE(VersionSecurity)

struct SecurityRegion {
    std::string ID{};
    std::string Name{};
    std::string DataLocation{};
};
ZELK_RECORD_DECLARE(SecurityRegion)

struct SecurityDeployment {
    std::string ID{};
    std::string Status{};
    std::string VersionID{};
    std::string VersionLabel{};
    std::string CreatedAt{};
    std::optional<SecurityReport> Report{};
};
ZELK_RECORD_DECLARE(SecurityDeployment)

// A project's security page.
struct SecurityOverview {
    std::optional<SecurityRegion> Region{};
    Json Policy = Json::object();    // the region's deploy policy; `mode` is shown
    Json Pipeline = Json::object();  // flags sbom, scan, signing and the text admission
    std::vector<SecurityVersion> Versions{};
    std::vector<SecurityDeployment> Deployments{};
    std::vector<Json> Overrides{};
};
ZELK_RECORD_DECLARE(SecurityOverview)

struct ModelServiceSecurity {
    std::string Image{};
    bool Scanned = false;  // the region scans external images
    bool Current = false;  // the report belongs to the image the service runs now
    std::optional<SecurityReport> Report{};
};
ZELK_RECORD_DECLARE(ModelServiceSecurity)

// The Accept header of SBOM downloads.
inline constexpr const char* kSBOMAccept = "application/spdx+json, application/vnd.cyclonedx+json, application/json";

SecurityOverview ProjectSecurity(const Client& c, std::stop_token ctx, const std::string& project);
VersionSecurity VersionSecurityReport(const Client& c, std::stop_token ctx, const std::string& project,
                                      const std::string& version);
// The report of the version a deployment runs: an empty version when the answer has none, and
// never a decision.
VersionSecurity DeploymentSecurityReport(const Client& c, std::stop_token ctx, const std::string& project,
                                         const std::string& deployment);
// Queues a new scan; returns the new report.
SecurityReport ScanVersion(const Client& c, std::stop_token ctx, const std::string& project,
                           const std::string& version);
// Follows the version's report until its run settles (10 minutes and 2 seconds by default).
// `last` receives every answer read, so a caller still has the last one when the wait throws:
// FailedError for a failed run, TimeoutError when the limit passes, the cancellation when the
// command is stopped, or the error of a request.
VersionSecurity WaitSecurityReport(const Client& c, std::stop_token ctx, const std::string& project,
                                   const Version& version, const WaitOptions& o,
                                   std::optional<VersionSecurity>* last = nullptr);
// Streams the version's SBOM into the target (the format as a query when not empty).
void DownloadSBOM(const Client& c, std::stop_token ctx, const std::string& project, const std::string& version,
                  const std::string& format, Download& target);
ModelServiceSecurity GetModelServiceSecurity(const Client& c, std::stop_token ctx, const std::string& service);
void DownloadModelServiceSBOM(const Client& c, std::stop_token ctx, const std::string& service,
                              const std::string& format, Download& target);

}  // namespace zelk::api
