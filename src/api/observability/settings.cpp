/*
 * Reads and changes a project's observability settings. The GET decodes its answer itself, while
 * both setters build a JSON payload and leave the PUT to putObservability, so one place decides
 * how the answer to a change becomes a ProjectObservability. The calls share the path prefix from
 * observabilityPath and the SettingsAnswer wrapper, and keep no state.
 */
#include "api/observability/settings.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/types.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(RegionTracingState, F("mode", &RegionTracingState::Mode),
                   F("status", &RegionTracingState::Status),
                   F("queryable", &RegionTracingState::Queryable),
                   F("accepts_spans", &RegionTracingState::AcceptsSpans))
ZELK_RECORD_DEFINE(ProjectObservability, F("project_id", &ProjectObservability::ProjectID),
                   F("tracing_enabled", &ProjectObservability::TracingEnabled),
                   F("tracing_sample_ratio", &ProjectObservability::TracingSampleRatio),
                   F("replay_enabled", &ProjectObservability::ReplayEnabled),
                   F("replay_max_body_bytes", &ProjectObservability::ReplayMaxBodyBytes),
                   F("replay_retention_days", &ProjectObservability::ReplayRetentionDays),
                   F("replay_redact_headers", &ProjectObservability::ReplayRedactHeaders),
                   F("replay_redact_query", &ProjectObservability::ReplayRedactQuery),
                   F("platform_redact_headers", &ProjectObservability::PlatformRedactHeaders, OmitEmpty),
                   F("platform_redact_query", &ProjectObservability::PlatformRedactQuery, OmitEmpty),
                   F("region_tracing", &ProjectObservability::RegionTracing),
                   F("replay_available", &ProjectObservability::ReplayAvailable),
                   F("replay_target", &ProjectObservability::ReplayTarget, OmitEmpty),
                   F("requires_redeploy", &ProjectObservability::RequiresRedeploy, OmitEmpty))
ZELK_RECORD_DEFINE(ReplaySettings, F("enabled", &ReplaySettings::Enabled),
                   F("max_body_bytes", &ReplaySettings::MaxBodyBytes, OmitEmpty),
                   F("retention_days", &ReplaySettings::RetentionDays, OmitEmpty),
                   F("redact_headers", &ReplaySettings::RedactHeaders, OmitEmpty),
                   F("redact_query", &ReplaySettings::RedactQuery, OmitEmpty))

namespace {

// The answer can state requires_redeploy twice: inside `data`, as a member of the settings, and
// beside it. Both are decoded, and putObservability decides between them.
struct SettingsAnswer {
    ProjectObservability Data;
    bool RequiresRedeploy = false;
};
ZELK_RECORD_DEFINE(SettingsAnswer, F("data", &SettingsAnswer::Data),
                   F("requires_redeploy", &SettingsAnswer::RequiresRedeploy))

std::string observabilityPath(const std::string& projectID) {
    return projectPath(projectID, "/observability");
}

}  // namespace

ProjectObservability GetProjectObservability(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = observabilityPath(projectID)}, &body);
    // Returns `data` as decoded; the top-level requires_redeploy is not copied in here, unlike
    // after a PUT.
    return decodeObject<SettingsAnswer>(body, "observability settings").Data;
}

ProjectObservability SetTracing(const Client& c, std::stop_token ctx, const std::string& projectID, bool enabled,
                                std::optional<double> sampleRatio) {
    Json body = Json::object();
    body["enabled"] = enabled;
    // Tests the optional, not the number, so a ratio of 0 is sent as 0 and only a missing one
    // leaves the key out.
    if (sampleRatio) body["sample_ratio"] = *sampleRatio;
    return putObservability(c, ctx, observabilityPath(projectID) + "/tracing", body);
}

ProjectObservability SetReplay(const Client& c, std::stop_token ctx, const std::string& projectID,
                               const ReplaySettings& s) {
    // The record's field table does the conversion: `enabled` is written even when false, while
    // limits and lists that are unset stay out.
    return putObservability(c, ctx, observabilityPath(projectID) + "/replay", Json(s));
}

ProjectObservability putObservability(const Client& c, std::stop_token ctx, const std::string& path,
                                      const Json& payload) {
    std::string body;
    Request r{.Method = "PUT", .Path = path};
    r.Body.emplace(payload);
    c.do_(ctx, r, &body);
    auto answer = decodeObject<SettingsAnswer>(body, "observability settings");
    // Overwrites what `data` held: with false inside `data` and true beside it, the caller gets
    // true. It has to come after the decode, which fills both.
    answer.Data.RequiresRedeploy = answer.RequiresRedeploy;
    return answer.Data;
}

}  // namespace zelk::api
