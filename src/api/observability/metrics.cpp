/*
 * Fetches a project's metrics in three forms: figures summed up over a period, recorded points of
 * a time window, and one reading of a deployment. Each function builds a GET request, adds the
 * optional query members only when the caller asks for them, and decodes the answer into a record.
 * The summary and the deployment reading go through doObject, while the history takes the raw text
 * first because its point list can be long.
 */
#include "api/observability/metrics.hpp"

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/url.hpp"
#include "util/json.hpp"

namespace zelk::api {

// The keys "avg_memory" and "max_memory" carry no unit; the MB suffix exists only in the member
// names.
ZELK_RECORD_DEFINE(SummaryFigures, F("period_days", &SummaryFigures::PeriodDays),
                   F("avg_cpu", &SummaryFigures::AvgCPU), F("max_cpu", &SummaryFigures::MaxCPU),
                   F("avg_memory", &SummaryFigures::AvgMemoryMB), F("max_memory", &SummaryFigures::MaxMemoryMB),
                   F("avg_rps", &SummaryFigures::AvgRPS), F("max_rps", &SummaryFigures::MaxRPS),
                   F("total_cold_starts", &SummaryFigures::TotalColdStarts),
                   F("sample_count", &SummaryFigures::SampleCount))
ZELK_RECORD_DEFINE(SessionFigures, F("total_sessions", &SessionFigures::TotalSessions),
                   F("total_duration_ms", &SessionFigures::TotalDurationMS),
                   F("total_cpu_ms", &SessionFigures::TotalCPUMS),
                   F("total_memory_mb_ms", &SessionFigures::TotalMemoryMBMS),
                   F("cold_starts", &SessionFigures::ColdStarts),
                   F("avg_duration_ms", &SessionFigures::AvgDurationMS))
ZELK_RECORD_DEFINE(MetricsSummary, F("metrics", &MetricsSummary::Metrics), F("sessions", &MetricsSummary::Sessions))
ZELK_RECORD_TEXT_DEFINE(MetricPoint, F("recorded_at", &MetricPoint::RecordedAt), F("cpu_cores", &MetricPoint::CPUCores),
                        F("memory_mb", &MetricPoint::MemoryMB), F("rps", &MetricPoint::RPS),
                        F("concurrency", &MetricPoint::Concurrency), F("pod_count", &MetricPoint::PodCount),
                        F("cold_starts", &MetricPoint::ColdStarts))
ZELK_RECORD_DEFINE(MetricsHistory, F("data", &MetricsHistory::Data), F("granularity", &MetricsHistory::Granularity),
                   F("from", &MetricsHistory::From), F("to", &MetricsHistory::To))
ZELK_RECORD_DEFINE(DeploymentMetrics, F("cpu", &DeploymentMetrics::CPU), F("memory", &DeploymentMetrics::MemoryMB),
                   F("rps", &DeploymentMetrics::RPS), F("cpuAvg1h", &DeploymentMetrics::CPUAvg1h, OmitEmpty),
                   F("memAvg1h", &DeploymentMetrics::MemoryAvg1hMB, OmitEmpty))

MetricsSummary ProjectMetricsSummary(const Client& c, std::stop_token ctx, const std::string& projectID, int days) {
    Request r{.Method = "GET", .Path = projectPath(projectID, "/metrics/summary")};
    // For example, 7 becomes period=7d. Zero and negative values send no period, which leaves the
    // choice to the server.
    if (days > 0) r.Query["period"] = {std::to_string(days) + "d"};
    return doObject<MetricsSummary>(c, ctx, r);
}

MetricsHistory ProjectMetricsHistory(const Client& c, std::stop_token ctx, const std::string& projectID,
                                     util::TimePoint from, util::TimePoint to, const std::string& granularity) {
    Request r{.Method = "GET", .Path = projectPath(projectID, "/metrics/history")};
    // Both ends are sent on every call, and their order is not checked here.
    r.Query["from"] = {util::formatRFC3339(from)};
    r.Query["to"] = {util::formatRFC3339(to)};
    if (!granularity.empty()) r.Query["granularity"] = {granularity};
    // A month at one point a minute is a long list: each point becomes its record as it is read.
    std::string body;
    // A failed request throws here, before any decoding starts.
    c.do_(ctx, r, &body);
    // The text is moved because it is not needed afterwards. The "data" list goes into
    // MetricsHistory::Data, and the last argument names the request by method and path, without
    // its query.
    return decodeObjectWithList(std::move(body), "data", &MetricsHistory::Data, r.Method + " " + r.Path);
}

DeploymentMetrics GetDeploymentMetrics(const Client& c, std::stop_token ctx, const std::string& projectID,
                                       const std::string& deploymentID, bool quick) {
    Request r{.Method = "GET", .Path = projectPath(projectID, "/deployments/" + segment(deploymentID) + "/metrics")};
    // The member is present or absent; false sends nothing rather than quick=0.
    if (quick) r.Query["quick"] = {"1"};
    return doObject<DeploymentMetrics>(c, ctx, r);
}

}  // namespace zelk::api
