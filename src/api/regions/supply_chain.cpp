/*
 * Reads and changes the supply-chain settings of a region over HTTP. Settings, signing key,
 * scanner DB and admission calls share supplyChainCall, which builds the path, sends the request
 * and unwraps the full settings record from `data`, so a caller sees the new state without a
 * second GET. The preview and the runtime image list unwrap their own types the same way, and the
 * two downloads stream into a Download instead of decoding. WaitRegionSupplyChain fetches the
 * settings record repeatedly and uses RegionSupplyChain::Status to pick the part it watches.
 */
#include "api/regions/supply_chain.hpp"

#include "api/decode.hpp"
#include "api/regions/addon_wait.hpp"
#include "api/url.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(RetiredSigningKey, F("fingerprint", &RetiredSigningKey::Fingerprint),
                   F("public_key", &RetiredSigningKey::PublicKey, OmitEmpty),
                   F("retired_at", &RetiredSigningKey::RetiredAt, OmitEmpty))

ZELK_RECORD_DEFINE(SupplyChainRegion, F("id", &SupplyChainRegion::ID), F("name", &SupplyChainRegion::Name),
                   F("has_registry", &SupplyChainRegion::HasRegistry),
                   F("registry_mode", &SupplyChainRegion::RegistryMode, OmitEmpty),
                   F("project_namespace", &SupplyChainRegion::ProjectNamespace, OmitEmpty))

using SC = RegionSupplyChain;
// The gate limits are optional and carry no OmitEmpty, so a missing limit is written as null and
// stays distinct from a limit of 0. The same holds for the optional lists, where unset differs
// from empty.
ZELK_RECORD_DEFINE(RegionSupplyChain, F("knative_region_id", &SC::RegionID, OmitEmpty),
                   F("sbom_enabled", &SC::SBOMEnabled), F("scan_enabled", &SC::ScanEnabled),
                   F("scan_external_images", &SC::ScanExternalImages),
                   F("rescan_interval_hours", &SC::RescanIntervalHours), F("scanner_db_mode", &SC::ScannerDBMode),
                   F("scanner_db_source", &SC::ScannerDBSource, OmitEmpty),
                   F("scanner_db_status", &SC::ScannerDBStatus),
                   F("scanner_db_updated_at", &SC::ScannerDBUpdatedAt, OmitEmpty),
                   F("scanner_db_refreshed_at", &SC::ScannerDBRefreshedAt, OmitEmpty),
                   F("scanner_db_message", &SC::ScannerDBMessage, OmitEmpty), F("gate_mode", &SC::GateMode),
                   F("gate_max_critical", &SC::GateMaxCritical), F("gate_max_high", &SC::GateMaxHigh),
                   F("gate_only_fixable", &SC::GateOnlyFixable), F("gate_require_scan", &SC::GateRequireScan),
                   F("signing_enabled", &SC::SigningEnabled), F("verify_on_deploy", &SC::VerifyOnDeploy),
                   F("attest_enabled", &SC::AttestEnabled), F("signing_status", &SC::SigningStatus),
                   F("signing_public_key", &SC::SigningPublicKey, OmitEmpty),
                   F("signing_key_fingerprint", &SC::SigningKeyFingerprint, OmitEmpty),
                   F("signing_key_created_at", &SC::SigningKeyCreatedAt, OmitEmpty),
                   F("signing_retired_keys", &SC::SigningRetiredKeys),
                   F("signing_message", &SC::SigningMessage, OmitEmpty), F("admission_mode", &SC::AdmissionMode),
                   F("admission_status", &SC::AdmissionStatus),
                   F("admission_message", &SC::AdmissionMessage, OmitEmpty),
                   F("admission_require_sbom", &SC::AdmissionRequireSBOM),
                   F("admission_exempt_images", &SC::AdmissionExemptImages), F("caas_policy", &SC::CaaSPolicy),
                   F("caas_allowed_registries", &SC::CaaSAllowedRegistries),
                   F("caas_trusted_keys", &SC::CaaSTrustedKeys), F("data_location", &SC::DataLocation, OmitEmpty),
                   F("updated_by", &SC::UpdatedBy, OmitEmpty), F("region", &SC::Region),
                   F("scanner_db_repository", &SC::ScannerDBRepository, OmitEmpty),
                   F("scanner_db_default_source", &SC::ScannerDBDefaultSource, OmitEmpty),
                   F("supply_chain_namespace", &SC::SupplyChainNamespace, OmitEmpty),
                   F("can_manage", &SC::CanManage))

ZELK_RECORD_DEFINE(AdmissionPreview, F("release", &AdmissionPreview::Release), F("chart", &AdmissionPreview::Chart),
                   F("chart_version", &AdmissionPreview::ChartVersion),
                   F("namespace", &AdmissionPreview::Namespace),
                   F("project_namespace", &AdmissionPreview::ProjectNamespace),
                   F("namespace_label", &AdmissionPreview::NamespaceLabel),
                   F("values", &AdmissionPreview::Values, OmitEmpty),
                   F("no_match_policy", &AdmissionPreview::NoMatchPolicy),
                   F("policies", &AdmissionPreview::Policies))

ZELK_RECORD_DEFINE(RuntimeImageReport, F("build_id", &RuntimeImageReport::BuildID),
                   F("runtime", &RuntimeImageReport::Runtime), F("version", &RuntimeImageReport::Version),
                   F("status", &RuntimeImageReport::Status), F("image", &RuntimeImageReport::Image, OmitEmpty),
                   F("report", &RuntimeImageReport::Report, OmitEmpty))

namespace {

// The envelope around the JSON answers of this API section: the payload stands in the one member
// `data`.
template <class T>
struct DataMember {
    T Data{};
};
// Each payload type needs its own definition here before doObject can decode its envelope. The
// type is a macro argument, so one with a comma outside parentheses, such as a map, would be split
// by the preprocessor and needs an alias first.
ZELK_RECORD_DEFINE(DataMember<RegionSupplyChain>, F("data", &DataMember<RegionSupplyChain>::Data))
ZELK_RECORD_DEFINE(DataMember<AdmissionPreview>, F("data", &DataMember<AdmissionPreview>::Data))
ZELK_RECORD_DEFINE(DataMember<std::vector<RuntimeImageReport>>,
                   F("data", &DataMember<std::vector<RuntimeImageReport>>::Data))

std::string supplyChainPath(const std::string& regionID, const std::string& below = "") {
    // Only the region id goes through segment(); `below` is appended as it stands. It must
    // therefore start with a slash, and a variable part in it has to be passed through segment()
    // by the caller. Region r1 with "/admission" gives /knative-regions/r1/supply-chain/admission.
    return "/knative-regions/" + segment(regionID) + "/supply-chain" + below;
}

// Serves the operations whose answer is the settings record; those with another payload call
// doObject themselves. Calls without a body rely on the default argument.
RegionSupplyChain supplyChainCall(const Client& c, std::stop_token ctx, const std::string& method,
                                  const std::string& regionID, const std::string& below, JsonBody body = {}) {
    return doObject<DataMember<RegionSupplyChain>>(
               c, ctx, {.Method = method, .Path = supplyChainPath(regionID, below), .Body = std::move(body)})
        .Data;
}

}  // namespace

// Returns copies, so the pair outlives the record. Only the exact names signing and scanner_db are
// told apart, and a new background part needs its own branch before the last return, or it would
// report the admission state.
std::pair<std::string, std::string> RegionSupplyChain::Status(const std::string& part) const {
    if (part == "signing") return {SigningStatus, SigningMessage};
    if (part == "scanner_db") return {ScannerDBStatus, ScannerDBMessage};
    return {AdmissionStatus, AdmissionMessage};
}

// Policy documents are kept as raw JSON, so their shape is checked step by step and a document
// that does not fit is skipped instead of failing the whole list.
std::vector<std::string> AdmissionPreview::PolicyNames() const {
    std::vector<std::string> out;
    for (const auto& p : Policies) {
        if (!p.is_object()) continue;
        auto m = p.find("metadata");
        // `metadata` must itself be an object before the name is looked up in it.
        if (m == p.end() || !m->is_object()) continue;
        auto n = m->find("name");
        // The type test comes before get<std::string>(), which throws on a value that is not a
        // string.
        if (n == m->end() || !n->is_string() || n->get<std::string>().empty()) continue;
        // Order and duplicates are kept, but skipped documents leave no gap, so an index here need
        // not match one in Policies. A document named a, one without metadata and the number 5
        // give just [a].
        out.push_back(n->get<std::string>());
    }
    return out;
}

RegionSupplyChain GetRegionSupplyChain(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return supplyChainCall(c, ctx, "GET", regionID, "");
}

RegionSupplyChain UpdateRegionSupplyChain(const Client& c, std::stop_token ctx, const std::string& regionID,
                                          const RegionSupplyChainChange& change) {
    // The map becomes a JSON object holding exactly the given keys, with null values kept as null
    // members; an empty map is sent as {}.
    return supplyChainCall(c, ctx, "PUT", regionID, "", Json(change));
}

RegionSupplyChain RotateRegionSigningKey(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return supplyChainCall(c, ctx, "POST", regionID, "/signing-key");
}

RegionSupplyChain ForgetRetiredSigningKeys(const Client& c, std::stop_token ctx, const std::string& regionID) {
    // The retired keys have their own path below /signing-key, so this request does not address
    // the current key.
    return supplyChainCall(c, ctx, "DELETE", regionID, "/signing-key/retired");
}

RegionSupplyChain RefreshScannerDB(const Client& c, std::stop_token ctx, const std::string& regionID) {
    // The record returned may still show the refresh under way; WaitRegionSupplyChain with the
    // part scanner_db follows it to the end.
    return supplyChainCall(c, ctx, "POST", regionID, "/scanner-db/refresh");
}

RegionSupplyChain InstallAdmission(const Client& c, std::stop_token ctx, const std::string& regionID,
                                   const std::string& mode) {
    // Starts as an object so that a call without a mode still sends {} and not null.
    Json body = Json::object();
    if (!mode.empty()) body["mode"] = mode;
    return supplyChainCall(c, ctx, "POST", regionID, "/admission", body);
}

RegionSupplyChain UninstallAdmission(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return supplyChainCall(c, ctx, "DELETE", regionID, "/admission");
}

AdmissionPreview GetAdmissionPreview(const Client& c, std::stop_token ctx, const std::string& regionID) {
    // Does not go through supplyChainCall because `data` holds a preview here, not the settings
    // record.
    return doObject<DataMember<AdmissionPreview>>(
               c, ctx, {.Method = "GET", .Path = supplyChainPath(regionID, "/admission/preview")})
        .Data;
}

std::vector<RuntimeImageReport> RegionRuntimeImages(const Client& c, std::stop_token ctx,
                                                    const std::string& regionID) {
    // `data` is a list here, so the envelope is instantiated for a vector.
    return doObject<DataMember<std::vector<RuntimeImageReport>>>(
               c, ctx, {.Method = "GET", .Path = supplyChainPath(regionID, "/runtime-images")})
        .Data;
}

void WriteRegionPublicKey(const Client& c, std::stop_token ctx, const std::string& regionID, Download& d) {
    // Uses the client without its timeout, since the length of a streamed transfer depends on size
    // and connection; the stop token remains the caller's way to end it. The answer goes into d,
    // which the caller owns and must keep alive until the call returns.
    c.WithoutTimeout().do_(ctx,
                           {.Method = "GET",
                            .Path = supplyChainPath(regionID, "/public-key"),
                            .Accept = "application/x-pem-file, text/plain"},
                           &d);
}

void DownloadRuntimeImageSBOM(const Client& c, std::stop_token ctx, const std::string& regionID,
                              const std::string& reportID, const std::string& format, Download& d) {
    Request r{.Method = "GET",
              .Path = supplyChainPath(regionID, "/runtime-images/" + segment(reportID) + "/sbom"),
              .Accept = "application/spdx+json, application/vnd.cyclonedx+json, application/json"};
    // With no format given the parameter is left out entirely, not sent empty, and the choice is
    // left to the server.
    if (!format.empty()) r.Query["format"] = {format};
    c.WithoutTimeout().do_(ctx, r, &d);
}

RegionSupplyChain WaitRegionSupplyChain(const Client& c, std::stop_token ctx, const std::string& regionID,
                                        const std::string& regionName, const std::string& part,
                                        const WaitOptions& o, std::optional<RegionSupplyChain>* last) {
    // The lambdas capture the parameters by reference, which holds because addonWait hands back
    // its result before this function returns; they must not be stored beyond that. Fetch uses the
    // token it is handed, not ctx, so addonWait decides what can stop a single request. For
    // signing in region eu, a time-out speaks of "signing of region eu", while a failure gets
    // "signing of region" and "eu" as separate pieces.
    return addonWait<RegionSupplyChain>(
        ctx, o,
        {.TimeoutWhat = part + " of region " + regionName,
         .Fetch = [&](std::stop_token t) { return GetRegionSupplyChain(c, t, regionID); },
         .Read = [&part](const RegionSupplyChain& s) { return s.Status(part); },
         .Polling =
             [](const std::string& s) {
                 // One test covers every part, as the statuses in progress do not depend on which
                 // part is watched. Any other status, even an empty or unfamiliar one, does not
                 // count as in progress, so a new intermediate status must be added here or the
                 // wait will not continue through it. "failed" is absent because FailStatus
                 // handles it.
                 return s == "generating" || s == "refreshing" || s == "installing" || s == "removing";
             },
         .FailStatus = "failed",
         .FailWhat = part + " of region",
         .FailRef = regionName,
         .WholeMessage = true},
        last);
}

}  // namespace zelk::api
