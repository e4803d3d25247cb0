// A project's observability settings: tracing with its sample ratio, and the capture of failed
// requests for replay with its limits and redaction lists.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

// The tracing backend of the project's region.
struct RegionTracingState {
    std::string Mode;
    std::string Status;
    bool Queryable = false;  // traces of the region can be searched
    bool AcceptsSpans = false;
};
ZELK_RECORD_DECLARE(RegionTracingState)

struct ProjectObservability {
    std::string ProjectID;
    bool TracingEnabled = false;
    double TracingSampleRatio = 0;
    bool ReplayEnabled = false;
    int64_t ReplayMaxBodyBytes = 0;
    int64_t ReplayRetentionDays = 0;
    std::vector<std::string> ReplayRedactHeaders;
    std::vector<std::string> ReplayRedactQuery;
    std::vector<std::string> PlatformRedactHeaders;  // built in, on top of the project's own
    std::vector<std::string> PlatformRedactQuery;
    std::optional<RegionTracingState> RegionTracing;
    bool ReplayAvailable = false;
    std::string ReplayTarget;
    bool RequiresRedeploy = false;  // the last change applies with the next deployment
};
ZELK_RECORD_DECLARE(ProjectObservability)

// A change of the replay settings; members not set are not sent, so the server keeps them.
struct ReplaySettings {
    bool Enabled = false;
    std::optional<int64_t> MaxBodyBytes{};
    std::optional<int64_t> RetentionDays{};
    std::optional<std::vector<std::string>> RedactHeaders{};
    std::optional<std::vector<std::string>> RedactQuery{};
};
ZELK_RECORD_DECLARE(ReplaySettings)

// GET /projects/{project}/observability.
ProjectObservability GetProjectObservability(const Client& c, std::stop_token ctx, const std::string& projectID);

// PUT /projects/{project}/observability/tracing; the ratio is sent only when given.
ProjectObservability SetTracing(const Client& c, std::stop_token ctx, const std::string& projectID, bool enabled,
                                std::optional<double> sampleRatio);

// PUT /projects/{project}/observability/replay.
ProjectObservability SetReplay(const Client& c, std::stop_token ctx, const std::string& projectID,
                               const ReplaySettings& s);

// PUT of a settings change; RequiresRedeploy is the answer's top-level member, whatever `data`
// says.
ProjectObservability putObservability(const Client& c, std::stop_token ctx, const std::string& path,
                                      const Json& body);

}  // namespace zelk::api
