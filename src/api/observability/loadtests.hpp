// Load tests of a project: starting one, reading, cancelling and listing them, and following
// one until its results are in.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct LoadTestLatency {
    std::optional<double> Avg, Min, P50, P95, P99, Max;  // milliseconds
};
ZELK_RECORD_DECLARE(LoadTestLatency)

struct LoadTestResults {
    int64_t Requests = 0;
    int64_t FailedRequests = 0;
    double RPS = 0;
    double ErrorRate = 0;  // a fraction: 0.05 is five per cent
    LoadTestLatency LatencyMs;
    int64_t DataReceived = 0, DataSent = 0;
    std::optional<int64_t> PodsPeak;
    std::string PodsSource;  // "sessions": counted from the function sessions
    std::optional<int64_t> ColdStarts;
};
ZELK_RECORD_DECLARE(LoadTestResults)

struct LoadTest {
    std::string ID, ProjectID, DeploymentID, Status, Method, Host, Path, URL;
    bool HasBody = false;
    std::string Body, ContentType;
    int64_t Users = 0;
    int64_t DurationSeconds = 0;
    std::optional<LoadTestResults> Results;
    std::string Error, StartedAt, FinishedAt, CreatedAt;

    // "completed", "failed" and "cancelled" are final.
    bool Done() const;
};
ZELK_RECORD_DECLARE(LoadTest)

struct LoadTestInput {
    std::string Host, Path, Method, Body, ContentType;
    int64_t Users = 0;
    int64_t DurationSeconds = 0;
};
ZELK_RECORD_DECLARE(LoadTestInput)

// The choices the server offers and the organisation's count for the day.
struct LoadTestOptions {
    bool Enabled = false;
    std::vector<int64_t> Users, Durations;
    std::vector<std::string> Methods, Targets;
    int64_t DailyLimit = 0, UsedToday = 0, MaxBodyBytes = 0;
    bool Metered = false;
};
ZELK_RECORD_DECLARE(LoadTestOptions)

struct LoadTestList {
    std::vector<LoadTest> Tests;
    LoadTestOptions Options;
};
ZELK_RECORD_DECLARE(LoadTestList)

// GET /projects/{project}/load-tests; `limit` is sent when above 0.
LoadTestList ListLoadTests(const Client& c, std::stop_token ctx, const std::string& projectID, int64_t limit);
// A 404 becomes NotFoundError("load test", id).
LoadTest GetLoadTest(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& id);
LoadTest StartLoadTest(const Client& c, std::stop_token ctx, const std::string& projectID, const LoadTestInput& in);
LoadTest CancelLoadTest(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& id);

// Follows the test until it completes (10 minutes and 2 seconds when the options leave the
// limit and interval at 0). `last` always holds the last test read, whatever the outcome: a
// FailedError for "failed" and "cancelled", a TimeoutError when the limit passes, the
// cancellation when the command is stopped, or the error of a read.
void WaitLoadTest(const Client& c, std::stop_token ctx, const std::string& projectID, LoadTest& last,
                  const WaitOptions& o);

}  // namespace zelk::api
