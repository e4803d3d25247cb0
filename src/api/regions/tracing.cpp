/*
 * Maps the tracing records to JSON and turns each region operation into one HTTP request under a
 * common path. Reading, changing, installing and removing decode the same answer shape,
 * RegionTracingChange, and differ in which part they hand back: the record, the message or both.
 * No state is kept between calls. The wait does not start an install; it repeats the read until
 * the status settles, so it belongs after a change or install request.
 */
#include "api/regions/tracing.hpp"

#include "api/decode.hpp"
#include "api/regions/addon_wait.hpp"
#include "api/url.hpp"

namespace zelk::api {

// queryable and accepts_spans carry no OmitEmpty, so false is written out instead of the key
// vanishing; the same goes for region_id and mode when they are empty.
ZELK_RECORD_DEFINE(RegionTracing, F("region_id", &RegionTracing::RegionID), F("mode", &RegionTracing::Mode),
                   F("status", &RegionTracing::Status, OmitEmpty),
                   F("status_message", &RegionTracing::StatusMessage, OmitEmpty),
                   F("tempo_url", &RegionTracing::TempoURL, OmitEmpty),
                   F("tempo_otlp_endpoint", &RegionTracing::TempoOTLPEndpoint, OmitEmpty),
                   F("tempo_org_id", &RegionTracing::TempoOrgID, OmitEmpty),
                   F("export_endpoint", &RegionTracing::ExportEndpoint, OmitEmpty),
                   F("export_header_names", &RegionTracing::ExportHeaderNames, OmitEmpty),
                   F("knative_sample_rate", &RegionTracing::KnativeSampleRate, OmitEmpty),
                   F("retention_hours", &RegionTracing::RetentionHours, OmitEmpty),
                   F("installed_at", &RegionTracing::InstalledAt, OmitEmpty),
                   F("queryable", &RegionTracing::Queryable), F("accepts_spans", &RegionTracing::AcceptsSpans))

ZELK_RECORD_DEFINE(RegionTracingInput, F("mode", &RegionTracingInput::Mode),
                   F("tempo_url", &RegionTracingInput::TempoURL, OmitEmpty),
                   F("tempo_otlp_endpoint", &RegionTracingInput::TempoOTLPEndpoint, OmitEmpty),
                   F("tempo_org_id", &RegionTracingInput::TempoOrgID, OmitEmpty),
                   F("export_endpoint", &RegionTracingInput::ExportEndpoint, OmitEmpty),
                   F("export_headers", &RegionTracingInput::ExportHeaders, OmitEmpty),
                   F("knative_sample_rate", &RegionTracingInput::KnativeSampleRate, OmitEmpty),
                   F("retention_hours", &RegionTracingInput::RetentionHours, OmitEmpty),
                   F("install", &RegionTracingInput::Install, OmitEmpty))

ZELK_RECORD_DEFINE(RegionTracingChange, F("data", &RegionTracingChange::Data),
                   F("message", &RegionTracingChange::Message))

namespace {

// Only the region id passes through segment; below is appended as it stands and must bring its own
// leading slash. For region r1 and "/install" the result is
// /observability/regions/r1/tracing/install.
std::string tracingPath(const std::string& regionID, const std::string& below = "") {
    return "/observability/regions/" + segment(regionID) + "/tracing" + below;
}

}  // namespace

RegionTracing GetRegionTracing(const Client& c, std::stop_token ctx, const std::string& regionID) {
    // A plain read is wrapped in data just like the answer to a change; its message is dropped
    // here.
    return doObject<RegionTracingChange>(c, ctx, {.Method = "GET", .Path = tracingPath(regionID)}).Data;
}

RegionTracingChange SetRegionTracing(const Client& c, std::stop_token ctx, const std::string& regionID,
                                     const RegionTracingInput& in) {
    // The mode is in the body even when empty, since its field has no OmitEmpty.
    return doObject<RegionTracingChange>(c, ctx, {.Method = "PUT", .Path = tracingPath(regionID), .Body = Json(in)});
}

RegionTracingChange InstallRegionTracing(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return doObject<RegionTracingChange>(c, ctx, {.Method = "POST", .Path = tracingPath(regionID, "/install")});
}

std::string RemoveRegionTracing(const Client& c, std::stop_token ctx, const std::string& regionID) {
    return doObject<RegionTracingChange>(c, ctx, {.Method = "DELETE", .Path = tracingPath(regionID)}).Message;
}

RegionTracing WaitRegionTracing(const Client& c, std::stop_token ctx, const std::string& regionID,
                                const std::string& regionName, const WaitOptions& o,
                                std::optional<RegionTracing>* last) {
    // Only "installing" keeps the polling going, so an empty status ends it as well. Fetch uses
    // the token it is handed, not ctx, so each request follows the token the wait chooses.
    return addonWait<RegionTracing>(
        ctx, o,
        {.TimeoutWhat = "the tracing backend of " + regionName,
         .Fetch = [&](std::stop_token t) { return GetRegionTracing(c, t, regionID); },
         .Read = [](const RegionTracing& r) { return std::pair(r.Status, r.StatusMessage); },
         .Polling = [](const std::string& s) { return s == "installing"; },
         .FailWhat = "tracing install of region",
         .FailRef = regionName,
         .WholeMessage = true},
        last);
}

}  // namespace zelk::api
