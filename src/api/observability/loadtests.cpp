/*
 * Starts, reads, lists, cancels and follows the load tests of a project. The record tables bind
 * members to JSON keys, and small private envelope types peel off the "data" and "meta" wrapping
 * before a result reaches the caller. Following a test is repeated reading through GetLoadTest
 * inside the shared Wait loop, with the caller's own LoadTest as the state that carries the latest
 * reading out, even when the loop ends by an exception.
 */
#include "api/observability/loadtests.hpp"

#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/url.hpp"
#include "api/wait.hpp"
#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(LoadTestLatency, F("avg", &LoadTestLatency::Avg), F("min", &LoadTestLatency::Min),
                   F("p50", &LoadTestLatency::P50), F("p95", &LoadTestLatency::P95), F("p99", &LoadTestLatency::P99),
                   F("max", &LoadTestLatency::Max))
ZELK_RECORD_DEFINE(LoadTestResults, F("requests", &LoadTestResults::Requests),
                   F("failed_requests", &LoadTestResults::FailedRequests), F("rps", &LoadTestResults::RPS),
                   F("error_rate", &LoadTestResults::ErrorRate), F("latency_ms", &LoadTestResults::LatencyMs),
                   F("data_received", &LoadTestResults::DataReceived), F("data_sent", &LoadTestResults::DataSent),
                   F("pods_peak", &LoadTestResults::PodsPeak),
                   F("pods_source", &LoadTestResults::PodsSource, OmitEmpty),
                   F("cold_starts", &LoadTestResults::ColdStarts))
ZELK_RECORD_DEFINE(LoadTest, F("id", &LoadTest::ID), F("project_id", &LoadTest::ProjectID),
                   F("deployment_id", &LoadTest::DeploymentID, OmitEmpty), F("status", &LoadTest::Status),
                   F("method", &LoadTest::Method), F("host", &LoadTest::Host), F("path", &LoadTest::Path),
                   F("url", &LoadTest::URL), F("has_body", &LoadTest::HasBody), F("body", &LoadTest::Body, OmitEmpty),
                   F("content_type", &LoadTest::ContentType, OmitEmpty), F("users", &LoadTest::Users),
                   F("duration_seconds", &LoadTest::DurationSeconds), F("results", &LoadTest::Results, OmitEmpty),
                   F("error", &LoadTest::Error, OmitEmpty), F("started_at", &LoadTest::StartedAt, OmitEmpty),
                   F("finished_at", &LoadTest::FinishedAt, OmitEmpty), F("created_at", &LoadTest::CreatedAt, OmitEmpty))
ZELK_RECORD_DEFINE(LoadTestInput, F("host", &LoadTestInput::Host, OmitEmpty), F("path", &LoadTestInput::Path, OmitEmpty),
                   F("method", &LoadTestInput::Method, OmitEmpty), F("body", &LoadTestInput::Body, OmitEmpty),
                   F("content_type", &LoadTestInput::ContentType, OmitEmpty), F("users", &LoadTestInput::Users),
                   F("duration_seconds", &LoadTestInput::DurationSeconds))
ZELK_RECORD_DEFINE(LoadTestOptions, F("enabled", &LoadTestOptions::Enabled), F("users", &LoadTestOptions::Users),
                   F("durations", &LoadTestOptions::Durations), F("methods", &LoadTestOptions::Methods),
                   F("targets", &LoadTestOptions::Targets), F("daily_limit", &LoadTestOptions::DailyLimit),
                   F("used_today", &LoadTestOptions::UsedToday), F("max_body_bytes", &LoadTestOptions::MaxBodyBytes),
                   F("metered", &LoadTestOptions::Metered))
ZELK_RECORD_DEFINE(LoadTestList, F("tests", &LoadTestList::Tests), F("options", &LoadTestList::Options))

namespace {

// Envelope of the answers that carry a single test; oneTest unwraps it for reading, starting and
// cancelling alike.
struct TestAnswer {
    LoadTest Data;
};
ZELK_RECORD_DEFINE(TestAnswer, F("data", &TestAnswer::Data))
struct ListAnswer {
    // The answer names these "data" and "meta", whereas the LoadTestList record writes them as
    // "tests" and "options". ListLoadTests moves one shape into the other.
    std::vector<LoadTest> Data;
    LoadTestOptions Meta;
};
ZELK_RECORD_DEFINE(ListAnswer, F("data", &ListAnswer::Data), F("meta", &ListAnswer::Meta))

std::string testsPath(const std::string& projectID) { return projectPath(projectID, "/load-tests"); }

LoadTest oneTest(const Client& c, std::stop_token ctx, const Request& r) { return doObject<TestAnswer>(c, ctx, r).Data; }

}  // namespace

// The comparison is exact, so an empty or unfamiliar status counts as still running. WaitLoadTest
// does its own comparison because it has to tell success from the two other endings.
bool LoadTest::Done() const { return Status == "completed" || Status == "failed" || Status == "cancelled"; }

LoadTestList ListLoadTests(const Client& c, std::stop_token ctx, const std::string& projectID, int64_t limit) {
    Request r{.Method = "GET", .Path = testsPath(projectID)};
    // A limit of 20 sends limit=20; zero or a negative number sends no limit at all.
    if (limit > 0) r.Query["limit"] = {std::to_string(limit)};
    auto a = doObject<ListAnswer>(c, ctx, r);
    return {std::move(a.Data), std::move(a.Meta)};
}

LoadTest GetLoadTest(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& id) {
    try {
        return oneTest(c, ctx, {.Method = "GET", .Path = testsPath(projectID) + "/" + segment(id)});
    } catch (const APIError& e) {
        // Only a 404 is translated, so that the message can name the test. Any other status is
        // rethrown as the same exception object with its details intact.
        if (e.StatusCode == 404) throw NotFoundError("load test", id);
        throw;
    }
}

// The new test is followed by its id.
LoadTest StartLoadTest(const Client& c, std::stop_token ctx, const std::string& projectID, const LoadTestInput& in) {
    Request r{.Method = "POST", .Path = testsPath(projectID)};
    // Users and DurationSeconds are not marked OmitEmpty, so they are part of the body even at 0,
    // while an empty host, path, method, body or content type is left out.
    r.Body.emplace(in);
    return requireID(oneTest(c, ctx, r), "load test");
}

// Unlike GetLoadTest, a 404 is not translated here and reaches the caller as the client threw it.
LoadTest CancelLoadTest(const Client& c, std::stop_token ctx, const std::string& projectID, const std::string& id) {
    return oneTest(c, ctx, {.Method = "POST", .Path = testsPath(projectID) + "/" + segment(id) + "/cancel"});
}

void WaitLoadTest(const Client& c, std::stop_token ctx, const std::string& projectID, LoadTest& last,
                  const WaitOptions& o) {
    // Copied because each reading overwrites `last`; the path and the wait's label must keep the
    // id the caller came with. `last` therefore has to hold a valid id on entry.
    const std::string id = last.ID;
    Wait<LoadTest>(
        ctx, o, {.What = "load test " + id}, last,
        [&](std::stop_token t) {
            // Stored before the status is judged, so the caller sees the failed or cancelled test
            // after the exception. If the read itself throws, the assignment does not happen and
            // the previous reading stays.
            last = GetLoadTest(c, t, projectID, id);
            return last;
        },
        [&](const LoadTest& lt, std::string& progress) {
            progress = lt.Status;
            // Two final states leave by exception and "completed" ends the wait by returning true.
            // Every other status, including one this code does not know, returns false and keeps
            // the wait going.
            if (lt.Status == "failed" || lt.Status == "cancelled")
                throw FailedError("load test", lt.ID, lt.Status, lt.Error);
            return lt.Status == "completed";
        });
}

}  // namespace zelk::api
