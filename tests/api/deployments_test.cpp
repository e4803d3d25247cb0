/*
 * Drives the deployment client against a FakeAPI and checks both directions: the request bodies,
 * paths and queries it sends, and the records, progress texts and errors it makes from canned
 * replies. The helpers dep, queued and rollout write those replies as JSON text, and Progress
 * collects what a wait reports. A test registers a reply for a method and path, runs the client
 * call, then inspects the result and the recorded requests. Registering the same route again
 * replaces its reply, which several tests use to move one client through different server states.
 */
#include <gtest/gtest.h>

#include <thread>

#include "api/client.hpp"
#include "api/deployments/deployments.hpp"
#include "api/errors.hpp"
#include "support/fake_api.hpp"
#include "support/error_text.hpp"
#include "util/json.hpp"

using zelk::test::errorText;

using namespace std::chrono_literals;
using zelk::Json;
using namespace zelk::api;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// Wraps the record in a data envelope and leaves out knative_message and rollout when they are
// empty, so tests can cover absent fields. The arguments are pasted in without escaping: message
// must not contain quotes, and rollout must itself be a JSON object.
Reply dep(const std::string& status, const std::string& message = "", const std::string& rollout = "") {
    std::string body = R"({"data":{"id":"d1","status":")" + status + "\"";
    if (!message.empty()) body += R"(,"knative_message":")" + message + "\"";
    if (!rollout.empty()) body += R"(,"rollout":)" + rollout;
    return Reply::json(200, body + "}}");
}

// Unlike dep, this reply has no data envelope, and an empty message or deployment_id is sent as an
// empty string instead of being left out. The version is fixed at 3, which is where the "v3" in
// the expected labels and errors comes from.
Reply queued(const std::string& status, const std::string& message = "", const std::string& deployment = "") {
    return Reply::json(200, R"({"id":"q1","version":3,"status":")" + status + R"(","message":")" + message +
                                R"(","deployment_id":")" + deployment + "\"}");
}

// Gives the object that dep takes as its third argument. Status and open are set separately
// because a wait has to tell a rollout that has ended from one that is still open.
std::string rollout(const std::string& status, bool open) {
    return R"({"id":"r1","deployment_id":"d1","strategy":"blue_green","status":")" + status +
           R"(","open":)" + (open ? "true" : "false") + R"(,"traffic":{"candidate":0,"stable":100}})";
}

struct Progress {
    std::vector<std::string> seen;
    // The callback captures this, so the Progress object must stay in place and outlive the wait
    // that uses the options. The 1ms interval keeps tests that poll several times short.
    WaitOptions opts(zelk::Duration timeout = {}) {
        return {.Timeout = timeout, .Interval = 1ms, .Progress = [this](const std::string& s) { seen.push_back(s); }};
    }
};

}  // namespace

TEST(DeployStart, DeploymentOrQueuedDeploy) {
    // When a reply holds both parts, the deployment under data wins and the queued deploy is
    // dropped.
    auto d = decodeDeployStart(R"({"data":{"id":"d1","status":"pending"},"queued_deploy":{"status":"x"}})");
    ASSERT_TRUE(d.Deployment);
    EXPECT_FALSE(d.Queued);
    EXPECT_EQ(d.Deployment->ID, "d1");

    // The empty top-level message gives way to the queued deploy's own text, "build running". A
    // top-level message that is not empty is kept, as the next reply shows.
    auto q = decodeDeployStart(R"({"message":"","queued_deploy":{"id":"q1","status":"waiting","message":"build running"}})");
    ASSERT_TRUE(q.Queued);
    EXPECT_FALSE(q.Deployment);
    EXPECT_EQ(q.Message, "build running");
    EXPECT_EQ(decodeDeployStart(R"({"message":"queued behind v2","queued_deploy":{"id":"q1"}})").Message,
              "queued behind v2");
    // rfind with position 0 returns 0 just when the text starts with the prefix. The remainder of
    // the message is left open, so the test does not depend on the wording of the decoder.
    EXPECT_EQ(errorText([] { decodeDeployStart("[]"); }).rfind("decode deployment: ", 0), 0u);
}

TEST(DeploymentClient, DeployRequestBody) {
    FakeAPI api;
    api.On("POST", "/projects/p1/deploy", dep("pending"));
    auto c = New({.APIURL = api.APIURL()});
    StartDeploy(c, {}, "p1", "v1", std::nullopt);
    EXPECT_EQ(api.Last().Body, R"({"version_id":"v1"})");
    // Strategy is a field of DeployConfig but travels at the top level of the body. With nothing
    // else set, deploy_config must be missing altogether, not sent as an empty object.
    DeployConfig strategyOnly;
    strategyOnly.Strategy = "canary";
    StartDeploy(c, {}, "p1", "v1", strategyOnly);
    EXPECT_EQ(api.Last().Body, R"({"version_id":"v1","strategy":"canary"})");
    DeployConfig full;
    full.MemoryMB = 256;
    // An explicit false has to reach the server, so the body must tell a field set to false from
    // one that was not set.
    full.ScaleToZero = false;
    full.Strategy = "direct";
    StartDeployWith(c, {}, "p1", "v1", full, "staging", true, "d0");
    EXPECT_EQ(api.Last().Body,
              R"({"version_id":"v1","deploy_config":{"memory_mb":256,"scale_to_zero":false},"strategy":"direct",)"
              R"("environment":"staging","restore_config":true,"restore_from_deployment_id":"d0"})");
}

TEST(DeploymentClient, EnvironmentErrorsAndMissingEndpoints) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    // The code environment_not_found marks a missing environment, and the error then names the one
    // asked for. The next 404 has no such code, so with an environment given it reads as an
    // endpoint the server does not have.
    api.On("GET", "/projects/p1/deployments",
           Reply::json(404, R"({"message":"no such environment","code":"environment_not_found"})"));
    EXPECT_EQ(errorText([&] { ListEnvironmentDeployments(c, {}, "p1", "qa"); }), "environment \"qa\" not found");
    EXPECT_EQ(api.Last().RawQuery, "environment=qa");
    api.On("POST", "/projects/p1/deploy", Reply::json(404, R"({"message":"no route"})"));
    try {
        StartDeployWith(c, {}, "p1", "v1", std::nullopt, "qa", false, "");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_TRUE(zelk::is(e, ErrNotSupported)) << e.what();
    }
    // Without an environment a 404 stays the server's answer.
    EXPECT_THROW(StartDeploy(c, {}, "p1", "v1", std::nullopt), APIError);
    // No rollback route is registered at this point, and the fake's answer to the unknown path
    // must surface as ErrNotSupported. Registering the route before this block would defeat the
    // check.
    try {
        RollbackDeployment(c, {}, "p1", "d0", false);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_TRUE(zelk::is(e, ErrNotSupported)) << e.what();
    }
    api.On("POST", "/projects/p1/deployments/d0/rollback", dep("pending"));
    EXPECT_EQ(RollbackDeployment(c, {}, "p1", "d0", false).Deployment->ID, "d1");
    EXPECT_EQ(api.Last().Body, R"({"keep_current_config":false})");
}

TEST(DeploymentClient, ReadDeleteLogsAndQueue) {
    FakeAPI api;
    api.On("GET", "/projects/p1/deployments/d1", dep("active"));
    // The 204 reply has no body, so the delete must succeed without trying to decode one.
    api.On("DELETE", "/projects/p1/deployments/d1", Reply::json(204, ""));
    api.On("GET", "/projects/p1/deployments/d1/logs",
           Reply::json(200, R"({"pods":[{"name":"p-1","status":"Running","ready":true}],"logs":"a\nb\n","last_ts_ms":17})"));
    // The id used below is "q/1". Its slash must be escaped to %2F, or it would split the id into
    // two path segments and miss this route.
    api.On("GET", "/projects/p1/queued-deploys/q%2F1", queued("waiting"));
    auto c = New({.APIURL = api.APIURL()});
    EXPECT_EQ(GetDeployment(c, {}, "p1", "d1").Status, "active");
    DeleteDeployment(c, {}, "p1", "d1");
    EXPECT_EQ(api.Last().Method, "DELETE");
    // A start of 0 means no lower limit, and the query must then be empty instead of carrying
    // since=0.
    auto logs = DeploymentLogs(c, {}, "p1", "d1", 0);
    EXPECT_EQ(api.Last().RawQuery, "");
    EXPECT_EQ(logs.Text, "a\nb\n");
    EXPECT_TRUE(logs.Pods.at(0).Ready);
    // This value does not fit in 32 bits, so the check also catches a narrowing on the way to the
    // query string.
    DeploymentLogs(c, {}, "p1", "d1", 1700000000123);
    EXPECT_EQ(api.Last().RawQuery, "since=1700000000123");
    EXPECT_EQ(GetQueuedDeploy(c, {}, "p1", "q/1").Label(), "v3");
    // The id is a number where a string is expected, so decoding fails and the error must say
    // which record could not be read.
    api.On("GET", "/projects/p1/queued-deploys/q1", Reply::json(200, R"({"id":5})"));
    EXPECT_EQ(errorText([&] { GetQueuedDeploy(c, {}, "p1", "q1"); }).rfind("decode queued deploy: ", 0), 0u);
}

TEST(DeploymentClient, CurrentDeployment) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    // The pick is an index into statuses, and the record at index i gets the id "d" plus i. For
    // failed, running, active the answer is d2, because active wins even when listed last. For
    // failed, pending, running it is d1, the first that has not failed. A lone failed deployment
    // is still returned, and an empty list gives none.
    struct Case {
        std::vector<std::string> statuses;
        int pick;  // -1: none
    } cases[] = {
        {{"failed", "running", "active"}, 2}, {{"failed", "pending", "running"}, 1},
        {{"failed"}, 0},                      {{}, -1},
    };
    for (const auto& tc : cases) {
        Json list = Json::array();
        for (size_t i = 0; i < tc.statuses.size(); ++i)
            list.push_back({{"id", "d" + std::to_string(i)}, {"status", tc.statuses[i]}});
        api.On("GET", "/projects/p1/deployments", Reply::json(200, Json{{"data", list}}.dump()));
        auto d = CurrentDeployment(c, {}, "p1");
        if (tc.pick < 0) {
            EXPECT_FALSE(d);
        } else {
            ASSERT_TRUE(d);
            EXPECT_EQ(d->ID, "d" + std::to_string(tc.pick));
        }
    }
}

TEST(WaitQueuedDeploy, QueuedThenDeployed) {
    FakeAPI api;
    // The replies are served in this order, one for each poll. The fourth says deployed but has an
    // empty deployment_id, so the wait needs the fifth to learn d9.
    api.OnSeq("GET", "/projects/p1/queued-deploys/q1",
              {queued("building", "waiting for v3"), queued("building", "waiting for v3"),
               queued("deploying", "waiting for v3"), queued("deployed", "waiting for v3"),
               queued("deployed", "waiting for v3", "d9")});
    auto c = New({.APIURL = api.APIURL()});
    QueuedDeploy start;
    start.ID = "q1";
    start.Version = 3;
    // The first progress text, "queued", comes from this starting record and is reported before
    // the status of the first poll.
    start.Status = "queued";
    Progress p;
    auto q = WaitQueuedDeploy(c, {}, "p1", start, p.opts());
    EXPECT_EQ(q.DeploymentID, "d9");
    // "deployed" without its deployment keeps polling; each text is reported once.
    EXPECT_EQ(p.seen, (std::vector<std::string>{"queued", "building: waiting for v3", "deploying: waiting for v3",
                                                "deployed"}));
    EXPECT_EQ(api.Count("GET", "/projects/p1/queued-deploys/q1"), 5);
}

TEST(WaitQueuedDeploy, FailedAndTimeout) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    QueuedDeploy start;
    start.ID = "q1";
    start.Status = "queued";
    // The starting record has no version, so the "v3" in the expected error shows that the label
    // comes from the record read last. The cancelled status ends the wait as a failure, and last
    // is filled although the call throws.
    api.On("GET", "/projects/p1/queued-deploys/q1", queued("cancelled", "replaced by a newer deploy"));
    Progress p;
    QueuedDeploy last;
    EXPECT_EQ(errorText([&] { WaitQueuedDeploy(c, {}, "p1", start, p.opts(), &last); }),
              "queued deploy v3 failed: replaced by a newer deploy");
    EXPECT_EQ(p.seen.back(), "cancelled: replaced by a newer deploy");
    EXPECT_EQ(last.Status, "cancelled");

    api.On("GET", "/projects/p1/queued-deploys/q1", queued("waiting", "build running"));
    // The time-out text names the deploy by its id q1, prints 1500ms as 1.5s and quotes the last
    // status together with its message.
    EXPECT_EQ(errorText([&] { WaitQueuedDeploy(c, {}, "p1", start, {.Timeout = 1500ms, .Interval = 10ms}); }),
              "timed out after 1.5s waiting for queued deploy q1 (last status: waiting: build running)");
}

TEST(WaitDeployment, PendingRunningActive) {
    FakeAPI api;
    // The second and third replies give the same text, so it is reported once. The message "ready"
    // is dropped from the last report, because a deployment that is active needs no reason.
    api.OnSeq("GET", "/projects/p1/deployments/d1",
              {dep("pending"), dep("running", "Revision not ready"), dep("running", "Revision not ready"),
               dep("active", "ready")});
    auto c = New({.APIURL = api.APIURL()});
    Progress p;
    auto d = WaitDeployment(c, {}, "p1", "d1", p.opts());
    EXPECT_EQ(d.Status, "active");
    EXPECT_EQ(p.seen, (std::vector<std::string>{"pending", "running: Revision not ready", "active"}));
}

TEST(WaitDeployment, FailuresAndRollouts) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    // A running deployment is judged by its rollout: waiting_promotion while open ends the wait
    // well, since nothing more happens until someone promotes it, while a closed rolled_back
    // rollout is a failure. A failed status without a message falls back to "no reason given".
    struct Case {
        Reply answer;
        std::string error;  // "(no error)" when the wait succeeds
    } cases[] = {
        {dep("failed", "image pull backoff"), "deployment d1 failed: image pull backoff"},
        {dep("shut_down"), "deployment d1 failed: no reason given"},
        {dep("running", "", rollout("waiting_promotion", true)), "(no error)"},
        {dep("running", "", rollout("rolled_back", false)), "rollout r1 failed: rolled back"},
    };
    for (const auto& tc : cases) {
        api.On("GET", "/projects/p1/deployments/d1", tc.answer);
        std::optional<Deployment> last;
        EXPECT_EQ(errorText([&] { WaitDeployment(c, {}, "p1", "d1", {.Interval = 1ms}, &last); }), tc.error);
        // The out parameter must hold the deployment whether the wait returned or threw.
        EXPECT_TRUE(last);
    }
    // A failed deployment error holds the record.
    api.On("GET", "/projects/p1/deployments/d1", dep("failed", "crash"));
    try {
        // Default options are enough here, because the first read already settles the outcome.
        WaitDeployment(c, {}, "p1", "d1", {});
        FAIL();
    } catch (const DeploymentFailedError& e) {
        ASSERT_TRUE(e.deployment);
        EXPECT_EQ(e.deployment->KnativeMessage, "crash");
    }
    // A rollout still pending keeps the wait going until the limit; the limit passing in a
    // pause keeps the deployment last read.
    api.On("GET", "/projects/p1/deployments/d1", dep("running", "", rollout("pending", true)));
    std::optional<Deployment> last;
    // The interval of 5s is longer than the limit of 1.5s, so the limit passes during the pause
    // after the first read.
    EXPECT_EQ(errorText([&] { WaitDeployment(c, {}, "p1", "d1", {.Timeout = 1500ms, .Interval = 5s}, &last); }),
              "timed out after 1.5s waiting for deployment d1 (last status: running)");
    EXPECT_TRUE(last);
    // A read that fails leaves no deployment.
    api.On("GET", "/projects/p1/deployments/d1", Reply::json(404, R"({"message":"gone"})"));
    // last still holds the deployment from the time-out above, so finding it empty afterwards
    // proves that the wait clears it and does not merely leave it untouched.
    EXPECT_THROW(WaitDeployment(c, {}, "p1", "d1", {.Interval = 1ms}, &last), APIError);
    EXPECT_FALSE(last);
}

TEST(WaitDeployment, InterruptIsACancellation) {
    FakeAPI api;
    api.On("GET", "/projects/p1/deployments/d1", dep("pending"));
    auto c = New({.APIURL = api.APIURL()});
    std::stop_source stop;
    // The thread uses stop by reference. Being declared later, the jthread is destroyed and joined
    // first, so stop is still alive whichever way the test ends.
    std::jthread ctrlC([&] {
        // The delay gives the wait time to read once and enter its 10s pause, so that the stop
        // request arrives while it sleeps.
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    try {
        WaitDeployment(c, stop.get_token(), "p1", "d1", {.Interval = 10s});
        FAIL();
    } catch (const TimeoutError&) {
        FAIL() << "an interrupt must not read as a time-out";
    } catch (const std::exception& e) {
        // The cancellation may be wrapped in another error, so the whole chain is searched instead
        // of the outermost type alone.
        EXPECT_NE(zelk::find_in_chain<zelk::CanceledError>(e), nullptr) << e.what();
    }
}

TEST(DeploymentClient, DeployFollowsTheQueue) {
    FakeAPI api;
    // The queued deploy in this reply is already deployed and names d1. Deploy can therefore go
    // straight to reading that deployment, which is why the queue count below is 0. It returns d1
    // while still pending, so it does not wait for it to become active.
    api.On("POST", "/projects/p1/deploy",
           Reply::json(202, R"({"message":"queued","queued_deploy":{"id":"q1","status":"deployed","deployment_id":"d1"}})"));
    api.On("GET", "/projects/p1/deployments/d1", dep("pending"));
    auto c = New({.APIURL = api.APIURL()});
    EXPECT_EQ(Deploy(c, {}, "p1", "v1", std::nullopt).ID, "d1");
    EXPECT_EQ(api.Count("GET", "/projects/p1/queued-deploys/q1"), 0);
}
