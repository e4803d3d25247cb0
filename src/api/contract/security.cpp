// Registry rows of supply-chain security: project, version, deployment and model-service
// reports, scans and SBOMs, the tenant security policy and data residency.
#include "api/contract/contract.hpp"

namespace zelk::api {

namespace {

// Names are relative to a report object and carry no leading "data.", since three rows nest the
// same report under "data.report.". A dot steps into an object and "[]" stands for the elements of
// an array, so "findings[].id" becomes "data.report.findings[].id" once prefixed. A name added
// here reaches the version, deployment and model-service answers at once.
const Fields& reportFields() {
    static const Fields f = {
        "id", "status", "image_ref", "image_digest", "sbom_status", "scan_status", "signature_status",
        "counts.critical", "counts.high", "counts.medium", "counts.low", "counts.unknown", "fixable.critical",
        "fixable.high", "findings_total", "packages", "scanned_at", "signed_at", "error", "findings[].id",
        "findings[].severity", "findings[].package", "findings[].installed", "findings[].fixed",
        "findings[].title", "sbom_formats"};
    return f;
}

// Describes one element of the project overview's version array. The "report." names are a
// shortened form of the full report: each also occurs in reportFields(), but the unknown count,
// the fixable counts and the findings are left out. Prefixed with "data.versions[].",
// "report.counts.high" becomes "data.versions[].report.counts.high".
const Fields& securityVersionFields() {
    static const Fields f = {"id", "number", "label", "build_status", "image_kind", "image", "applicable",
                             "report.status", "report.counts.critical", "report.counts.high",
                             "report.counts.medium", "report.counts.low", "report.signature_status",
                             "report.scan_status", "report.sbom_status"};
    return f;
}

// Shared by the GET and PUT policy rows, so that a save answers with the same shape as a read. The
// eight names the PUT accepts all occur here; the others, such as "restricted", "updated_by" and
// "abilities.gate", are only ever answered.
const Fields& policyFields() {
    static const Fields f = {"tenant_id", "residency_enforced", "allowed_region_ids", "allowed_locations",
                             "default_region_id", "restricted", "gate_mode", "gate_max_critical",
                             "gate_max_high", "gate_require_scan", "updated_by", "updated_at", "regions[].id",
                             "regions[].name", "regions[].data_location", "regions[].region_mode", "locations",
                             "abilities.residency", "abilities.gate"};
    return f;
}

}  // namespace

// Appends to whatever the caller has collected and leaves earlier rows in place, though growing
// the vector can invalidate references and iterators held into it. A second call would append the
// same rows again.
void appendSecurityContract(std::vector<Endpoint>& rows) {
    // These three views point at string literals, whose characters live as long as the program, so
    // a row that keeps such a view stays valid after this function returns. A string built here at
    // run time would not give that guarantee.
    const std::string_view view = "security.view";
    const std::string_view models = "models.view";
    const std::string_view policy = "tenants.residency.manage|regions.supply_chain.manage";
    const Fields report = reportFields();
    // Designated initializers must follow the order in which Endpoint declares its members, as in
    // Response, Status, Permission; members left out keep their defaults. The two SBOM rows name
    // no response fields, only the "format" query key. The scan row states 202, the HTTP status
    // for work accepted but not necessarily finished.
    rows.insert(rows.end(), {
        {.Method = "GET",
         .Path = "/projects/{project}/security",
         .Response = cat({{"data.region.id", "data.region.name", "data.region.data_location", "data.policy.mode",
                           "data.pipeline.sbom", "data.pipeline.scan", "data.pipeline.signing",
                           "data.pipeline.admission", "data.deployments[].id", "data.deployments[].status",
                           "data.deployments[].version_id", "data.deployments[].version_label"},
                          prefix("data.versions[].", securityVersionFields())}),
         .Permission = view},
        {.Method = "GET",
         .Path = "/projects/{project}/versions/{version}/security",
         .Response = cat({prefix("data.version.", {"id", "number", "label", "applicable", "image"}),
                          prefix("data.report.", report),
                          prefix("data.decision.", {"applicable", "blocked", "overridden", "violations"})}),
         .Permission = view},
        {.Method = "GET",
         .Path = "/projects/{project}/deployments/{deployment}/security",
         .Response = cat({{"data.deployment_id"}, prefix("data.version.", {"id", "number", "label"}),
                          prefix("data.report.", report)}),
         .Permission = view},
        {.Method = "POST",
         .Path = "/projects/{project}/versions/{version}/security/scan",
         .Response = {"data.id", "data.status"},
         .Status = 202,
         .Permission = view},
        {.Method = "GET", .Path = "/projects/{project}/versions/{version}/sbom", .Query = {"format"}, .Permission = view},
        {.Method = "GET",
         .Path = "/model-services/{service}/security",
         .Response = cat({{"data.image", "data.scanned", "data.current"}, prefix("data.report.", report)}),
         .Permission = models},
        {.Method = "GET", .Path = "/model-services/{service}/sbom", .Query = {"format"}, .Permission = models},
        {.Method = "GET",
         .Path = "/tenants/{tenant}/security-policy",
         .Response = prefix("data.", policyFields()),
         .Optional = true,
         .Permission = policy},
        {.Method = "PUT",
         .Path = "/tenants/{tenant}/security-policy",
         .Request = {"residency_enforced", "allowed_region_ids", "allowed_locations", "default_region_id",
                     "gate_mode", "gate_max_critical", "gate_max_high", "gate_require_scan"},
         .Response = prefix("data.", policyFields()),
         .Optional = true,
         .Permission = policy},
        {.Method = "GET",
         .Path = "/residency",
         .Response = {"data.tenant_id", "data.restricted", "data.residency_enforced", "data.allowed_region_ids",
                      "data.allowed_locations", "data.default_region_id", "data.regions[].id",
                      "data.regions[].name", "data.regions[].data_location", "data.regions[].allowed"}},
    });
}

}  // namespace zelk::api
