#include "api/observability/settings.hpp"

#include "api/client.hpp"
#include "api/types.hpp"

namespace zelk::api {

namespace {

struct SettingsAnswer {
    ProjectObservability Data;
    bool RequiresRedeploy = false;
};
ZELK_RECORD(SettingsAnswer, F("data", &SettingsAnswer::Data),
            F("requires_redeploy", &SettingsAnswer::RequiresRedeploy))

std::string observabilityPath(const std::string& projectID) {
    return projectPath(projectID, "/observability");
}

}  // namespace

ProjectObservability GetProjectObservability(const Client& c, std::stop_token ctx, const std::string& projectID) {
    std::string body;
    c.do_(ctx, {.Method = "GET", .Path = observabilityPath(projectID)}, &body);
    return decodeObject<SettingsAnswer>(body, "observability settings").Data;
}

ProjectObservability SetTracing(const Client& c, std::stop_token ctx, const std::string& projectID, bool enabled,
                                std::optional<double> sampleRatio) {
    Json body = Json::object();
    body["enabled"] = enabled;
    if (sampleRatio) body["sample_ratio"] = *sampleRatio;
    return putObservability(c, ctx, observabilityPath(projectID) + "/tracing", body);
}

ProjectObservability SetReplay(const Client& c, std::stop_token ctx, const std::string& projectID,
                               const ReplaySettings& s) {
    return putObservability(c, ctx, observabilityPath(projectID) + "/replay", Json(s));
}

ProjectObservability putObservability(const Client& c, std::stop_token ctx, const std::string& path,
                                      const Json& payload) {
    std::string body;
    Request r{.Method = "PUT", .Path = path};
    r.Body.emplace(payload);
    c.do_(ctx, r, &body);
    auto answer = decodeObject<SettingsAnswer>(body, "observability settings");
    answer.Data.RequiresRedeploy = answer.RequiresRedeploy;
    return answer.Data;
}

}  // namespace zelk::api
