/*
 * Fetches supply-chain reports and SBOM documents for project versions, deployments and model
 * services, starts scans and waits for their reports. The JSON calls go through getData, which
 * sends a request and decodes the answer; the documents go through downloadSBOM straight into the
 * caller's Download. A scan is usually followed by WaitSecurityReport, which fetches the version's
 * report again and again until its status settles. Nothing is kept between calls except the last
 * state of a wait, which the caller may ask to hold.
 */
#include "api/security/security.hpp"

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/decode.hpp"
#include "api/decode_data.hpp"
#include "api/projects/projects_types.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"

namespace zelk::api {

// The quoted names are the JSON members and have to match the server's; the C++ names may differ,
// as SignatureKey does from `signature_key_fingerprint`. FixableCounts covers critical and high
// only, so it has no figures to set against the medium and low counts of SeverityCounts.
ZELK_RECORD_DEFINE(SeverityCounts, F("critical", &SeverityCounts::Critical), F("high", &SeverityCounts::High),
                   F("medium", &SeverityCounts::Medium), F("low", &SeverityCounts::Low),
                   F("unknown", &SeverityCounts::Unknown))
ZELK_RECORD_DEFINE(FixableCounts, F("critical", &FixableCounts::Critical), F("high", &FixableCounts::High))
ZELK_RECORD_DEFINE(SecurityFinding, F("id", &SecurityFinding::ID), F("severity", &SecurityFinding::Severity),
                   F("package", &SecurityFinding::Package),
                   F("installed", &SecurityFinding::Installed, OmitEmpty),
                   F("fixed", &SecurityFinding::Fixed, OmitEmpty), F("title", &SecurityFinding::Title, OmitEmpty),
                   F("url", &SecurityFinding::URL, OmitEmpty), F("target", &SecurityFinding::Target, OmitEmpty))
ZELK_RECORD_DEFINE(SecurityReport, F("id", &SecurityReport::ID),
                   F("subject_type", &SecurityReport::SubjectType, OmitEmpty),
                   F("version_id", &SecurityReport::VersionID, OmitEmpty),
                   F("image_kind", &SecurityReport::ImageKind, OmitEmpty),
                   F("image_ref", &SecurityReport::ImageRef, OmitEmpty),
                   F("image_digest", &SecurityReport::ImageDigest, OmitEmpty), F("status", &SecurityReport::Status),
                   F("sbom_status", &SecurityReport::SBOMStatus, OmitEmpty),
                   F("scan_status", &SecurityReport::ScanStatus, OmitEmpty),
                   F("signature_status", &SecurityReport::SignatureStatus, OmitEmpty),
                   F("attestation_status", &SecurityReport::AttestationStatus, OmitEmpty),
                   F("counts", &SecurityReport::Counts), F("fixable", &SecurityReport::Fixable),
                   F("findings_total", &SecurityReport::FindingsTotal),
                   F("packages", &SecurityReport::Packages, OmitEmpty),
                   F("scanned_at", &SecurityReport::ScannedAt, OmitEmpty),
                   F("signed_at", &SecurityReport::SignedAt, OmitEmpty),
                   F("signature_key_fingerprint", &SecurityReport::SignatureKey, OmitEmpty),
                   F("finished_at", &SecurityReport::FinishedAt, OmitEmpty),
                   F("error", &SecurityReport::Error, OmitEmpty), F("findings", &SecurityReport::Findings, OmitEmpty),
                   F("sbom_formats", &SecurityReport::SBOMFormats, OmitEmpty),
                   F("started_at", &SecurityReport::StartedAt, OmitEmpty))
ZELK_RECORD_DEFINE(SecurityVersion, F("id", &SecurityVersion::ID), F("number", &SecurityVersion::Number),
                   F("label", &SecurityVersion::Label), F("build_status", &SecurityVersion::BuildStatus, OmitEmpty),
                   F("created_at", &SecurityVersion::CreatedAt, OmitEmpty),
                   F("image_kind", &SecurityVersion::ImageKind, OmitEmpty),
                   F("image", &SecurityVersion::Image, OmitEmpty), F("applicable", &SecurityVersion::Applicable),
                   F("report", &SecurityVersion::Report, OmitEmpty))
ZELK_RECORD_DEFINE(SecurityDecision, F("applicable", &SecurityDecision::Applicable),
                   F("blocked", &SecurityDecision::Blocked), F("overridden", &SecurityDecision::Overridden),
                   F("violations", &SecurityDecision::Violations, OmitEmpty),
                   F("policy", &SecurityDecision::Policy, OmitEmpty))
ZELK_RECORD_DEFINE(VersionSecurity, F("version", &VersionSecurity::Version),
                   F("report", &VersionSecurity::Report, OmitEmpty),
                   F("decision", &VersionSecurity::Decision, OmitEmpty))
ZELK_RECORD_DEFINE(SecurityRegion, F("id", &SecurityRegion::ID), F("name", &SecurityRegion::Name),
                   F("data_location", &SecurityRegion::DataLocation, OmitEmpty))
ZELK_RECORD_DEFINE(SecurityDeployment, F("id", &SecurityDeployment::ID), F("status", &SecurityDeployment::Status),
                   F("version_id", &SecurityDeployment::VersionID),
                   F("version_label", &SecurityDeployment::VersionLabel, OmitEmpty),
                   F("created_at", &SecurityDeployment::CreatedAt, OmitEmpty),
                   F("report", &SecurityDeployment::Report, OmitEmpty))
ZELK_RECORD_DEFINE(SecurityOverview, F("region", &SecurityOverview::Region, OmitEmpty),
                   F("policy", &SecurityOverview::Policy, OmitEmpty),
                   F("pipeline", &SecurityOverview::Pipeline, OmitEmpty),
                   F("versions", &SecurityOverview::Versions), F("deployments", &SecurityOverview::Deployments),
                   F("overrides", &SecurityOverview::Overrides, OmitEmpty))
ZELK_RECORD_DEFINE(ModelServiceSecurity, F("image", &ModelServiceSecurity::Image, OmitEmpty),
                   F("scanned", &ModelServiceSecurity::Scanned), F("current", &ModelServiceSecurity::Current),
                   F("report", &ModelServiceSecurity::Report, OmitEmpty))

namespace {

// T appears only in the return type, so callers have to name it. The method and path, such as "GET
// /projects/p1/security", go to the decoder as the label of the answer. Nothing is caught here:
// errors of the request and of the decoding reach the caller unchanged.
template <class T>
T getData(const Client& c, std::stop_token ctx, const Request& r) {
    std::string body;
    c.do_(ctx, r, &body);
    return decodeDataMember<T>(body, r.Method + " " + r.Path);
}

std::string projectBase(const std::string& project) { return "/projects/" + segment(project); }

// For project "p1" and version "v2" this gives "/projects/p1/versions/v2", to which callers add
// "/security", "/security/scan" or "/sbom". Each id passes through segment separately, before the
// slashes are added.
std::string versionBase(const std::string& project, const std::string& version) {
    return projectBase(project) + "/versions/" + segment(version);
}

// The deployment endpoint answers in a shape of its own, which DeploymentSecurityReport converts
// so that callers deal with VersionSecurity alone. Version and report are optional because either
// may be absent from the answer.
struct DeploymentAnswer {
    std::string DeploymentID{};
    std::optional<SecurityVersion> Version{};
    std::optional<SecurityReport> Report{};
};
ZELK_RECORD_DEFINE(DeploymentAnswer, F("deployment_id", &DeploymentAnswer::DeploymentID),
                   F("version", &DeploymentAnswer::Version), F("report", &DeploymentAnswer::Report))

void downloadSBOM(const Client& c, std::stop_token ctx, const std::string& path, const std::string& format,
                  Download& target) {
    // An empty format sends no `format` parameter at all, which leaves the choice to the server.
    // With the usual time limit lifted below, `ctx` is the caller's way to end a long download.
    Request r{.Method = "GET", .Path = path, .Accept = kSBOMAccept};
    if (!format.empty()) r.Query["format"] = {format};
    // A document of a large image may take longer than the usual request limit.
    c.WithoutTimeout().do_(ctx, r, &target);
}

}  // namespace

SecurityOverview ProjectSecurity(const Client& c, std::stop_token ctx, const std::string& project) {
    return getData<SecurityOverview>(c, ctx, {.Method = "GET", .Path = projectBase(project) + "/security"});
}

// WaitSecurityReport calls this on every poll, so it has to remain a plain read that starts
// nothing on the server.
VersionSecurity VersionSecurityReport(const Client& c, std::stop_token ctx, const std::string& project,
                                      const std::string& version) {
    return getData<VersionSecurity>(c, ctx,
                                    {.Method = "GET", .Path = versionBase(project, version) + "/security"});
}

VersionSecurity DeploymentSecurityReport(const Client& c, std::stop_token ctx, const std::string& project,
                                         const std::string& deployment) {
    auto a = getData<DeploymentAnswer>(
        c, ctx, {.Method = "GET", .Path = projectBase(project) + "/deployments/" + segment(deployment) + "/security"});
    // The answer carries no policy decision, so Decision is left unset; callers must not read that
    // as a decision that passed.
    VersionSecurity out;
    // A deployment without a version is not an error: Version keeps its default values, and a
    // caller can tell by its empty id.
    if (a.Version) out.Version = *a.Version;
    // Moved because a report may carry a long list of findings, and `a` is not used again. A
    // missing report stays missing.
    out.Report = std::move(a.Report);
    return out;
}

// Returns the report as the server answers the POST, without waiting for the scan to end. Its
// status may therefore still be "pending" or "running"; WaitSecurityReport follows it from there.
SecurityReport ScanVersion(const Client& c, std::stop_token ctx, const std::string& project,
                           const std::string& version) {
    return getData<SecurityReport>(c, ctx,
                                   {.Method = "POST", .Path = versionBase(project, version) + "/security/scan"});
}

// Polls until the report is finished and returns the answer that ended the wait. The version is
// fetched by its ID, while its Label is used in the texts a user sees.
VersionSecurity WaitSecurityReport(const Client& c, std::stop_token ctx, const std::string& project,
                                   const Version& version, const WaitOptions& o,
                                   std::optional<VersionSecurity>* last) {
    std::optional<VersionSecurity> kept;
    // WaitKeeping always needs a place for the state it holds: the caller's when `last` is given,
    // a local one otherwise. What is put in the caller's survives an exception, so a wait that
    // ends badly can still show how far the run got.
    std::optional<VersionSecurity>& held = last ? *last : kept;
    // The fetch uses the token it is handed, not `ctx`, so that a request under way follows
    // whatever ends the wait. The callbacks capture by reference, which holds because they are
    // used only while this call is running.
    return WaitKeeping<VersionSecurity>(
        ctx, o, {.What = "the supply-chain report of " + version.Label}, held,
        [&](std::stop_token t) { return VersionSecurityReport(c, t, project, version.ID); },
        [&](const VersionSecurity& v, std::string& progress) {
            // No report means there is nothing to wait for, so the wait ends at once. A normal
            // return therefore does not promise a report, and callers have to check for one.
            if (!v.Report) return true;
            const std::string& s = v.Report->Status;
            // Only these two statuses keep the wait going. With "pending", "running" and then
            // "complete", two polls record their status as progress and the third ends the wait. A
            // status unknown to this code also counts as finished, so a new word for unfinished
            // work has to be added here.
            if (s == "pending" || s == "running") {
                progress = s;
                return false;
            }
            // A failed run becomes an exception carrying the report's own error text, so callers
            // need not check a returned report for this status.
            if (s == "failed") throw FailedError("supply-chain run of", version.Label, "failed", v.Report->Error);
            return true;
        });
}

void DownloadSBOM(const Client& c, std::stop_token ctx, const std::string& project, const std::string& version,
                  const std::string& format, Download& target) {
    downloadSBOM(c, ctx, versionBase(project, version) + "/sbom", format, target);
}

// A model service is addressed by itself, outside any project, and its record tells through
// `scanned` and `current` how to read a report that is absent or belongs to an earlier image.
ModelServiceSecurity GetModelServiceSecurity(const Client& c, std::stop_token ctx, const std::string& service) {
    return getData<ModelServiceSecurity>(c, ctx,
                                         {.Method = "GET", .Path = "/model-services/" + segment(service) + "/security"});
}

// Differs from DownloadSBOM only in the path; the handling of the format and of the time limit is
// shared, so a change in downloadSBOM affects both.
void DownloadModelServiceSBOM(const Client& c, std::stop_token ctx, const std::string& service,
                              const std::string& format, Download& target) {
    downloadSBOM(c, ctx, "/model-services/" + segment(service) + "/sbom", format, target);
}

}  // namespace zelk::api
