// Recorded and live metrics of a project: the summary of a period, the recorded snapshots of a
// window, and one live reading of a deployment.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/types.hpp"
#include "util/json_fwd.hpp"
#include "util/record_text.hpp"
#include "util/timefmt.hpp"

namespace zelk::api {

class Client;

struct SummaryFigures {
    int64_t PeriodDays = 0;
    std::optional<FlexFloat> AvgCPU, MaxCPU;            // cores
    std::optional<FlexFloat> AvgMemoryMB, MaxMemoryMB;  // MiB
    std::optional<FlexFloat> AvgRPS, MaxRPS;
    int64_t TotalColdStarts = 0;
    int64_t SampleCount = 0;  // 0: nothing was recorded
};
ZELK_RECORD_DECLARE(SummaryFigures)

// The spans in which the workload ran.
struct SessionFigures {
    int64_t TotalSessions = 0;
    int64_t TotalDurationMS = 0;
    int64_t TotalCPUMS = 0;       // vCPU milliseconds
    int64_t TotalMemoryMBMS = 0;  // MiB-milliseconds
    int64_t ColdStarts = 0;
    int64_t AvgDurationMS = 0;
};
ZELK_RECORD_DECLARE(SessionFigures)

struct MetricsSummary {
    SummaryFigures Metrics;
    SessionFigures Sessions;
};
ZELK_RECORD_DECLARE(MetricsSummary)

struct MetricPoint {
    std::string RecordedAt;
    std::optional<FlexFloat> CPUCores, MemoryMB, RPS, Concurrency;
    std::optional<int64_t> PodCount, ColdStarts;
};
ZELK_RECORD_TEXT_DECLARE(MetricPoint)

struct MetricsHistory {
    std::vector<MetricPoint> Data;
    std::string Granularity;
    std::string From, To;
};
ZELK_RECORD_DECLARE(MetricsHistory)

struct DeploymentMetrics {
    std::optional<FlexFloat> CPU, MemoryMB, RPS;
    std::optional<FlexFloat> CPUAvg1h, MemoryAvg1hMB;  // left out of the record when absent
};
ZELK_RECORD_DECLARE(DeploymentMetrics)

// GET /projects/{project}/metrics/summary; `period` is sent as "<days>d" when days > 0.
MetricsSummary ProjectMetricsSummary(const Client& c, std::stop_token ctx, const std::string& projectID, int days);

// GET /projects/{project}/metrics/history with the window in UTC, whole seconds.
MetricsHistory ProjectMetricsHistory(const Client& c, std::stop_token ctx, const std::string& projectID,
                                     util::TimePoint from, util::TimePoint to, const std::string& granularity);

// GET /projects/{project}/deployments/{deployment}/metrics; quick=1 leaves the hourly averages out.
DeploymentMetrics GetDeploymentMetrics(const Client& c, std::stop_token ctx, const std::string& projectID,
                                       const std::string& deploymentID, bool quick);

}  // namespace zelk::api
