/*
 * Checks how rollout and deploy-strategy records are read and written, which requests fetch or
 * change them, and how the wait polls a rollout until it is promoted or has failed. The record
 * tests need only JSON text. The client and wait tests register replies with a fake API, point a
 * client at its URL, make the call and then look at the result and the last recorded request. A
 * reply has to be registered before the call that needs it; registering the same method and path
 * again replaces it, which is how a test moves from success to failure.
 */
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/errors.hpp"
#include "api/rollouts/rollouts.hpp"
#include "support/fake_api.hpp"
#include "support/error_text.hpp"

using zelk::test::errorText;

using namespace std::chrono_literals;
using zelk::Json;
using namespace zelk::api;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// The stable share is derived as 100 minus the candidate's, so 20 gives 80. Status and reason are
// pasted in unescaped, and events must be the text of a whole JSON array. The IDs are fixed, which
// is why the errors expected below name r1 and d2.
std::string rolloutJSON(const std::string& status, bool open, int candidate, const std::string& events = "[]",
                        const std::string& reason = "") {
    return R"({"id":"r1","deployment_id":"d2","strategy":"canary","status":")" + status +
           R"(","open":)" + (open ? "true" : "false") + R"(,"traffic":{"candidate":)" +
           std::to_string(candidate) + R"(,"stable":)" + std::to_string(100 - candidate) +
           R"(},"reason":")" + reason + R"(","events":)" + events + "}";
}

}  // namespace

TEST(RolloutRecords, ReadAndWrite) {
    // The record sits inside "data", has two numbers sent as strings (error_rate and
    // window_minutes), several nulls and one member the type does not know.
    auto r = decodeRollout(R"({"data":{"id":"r1","deployment_id":"d2","strategy":"canary",
        "status":"progressing","open":true,"traffic":{"candidate":20,"stable":80},
        "options":{"steps":[20,50],"zeta":1,"alpha":null},
        "step":{"index":0,"count":2,"percent":20,"next_percent":null},
        "metrics":{"tracing":true,"source":"knative","error_rate":"1.5","p95_ms":210,
                   "volume":42,"window_minutes":"5","error_rate_threshold":null},
        "events":[{"at":"t","type":"started","message":"m","traffic":0}],
        "can":{"promote":true,"abort":true,"rollback":false},"unknown":1}})");
    EXPECT_TRUE(r.Open);
    // This must be an assertion that stops the test, because the next lines dereference both
    // optionals.
    ASSERT_TRUE(r.Metrics && r.Metrics->ErrorRate);
    EXPECT_DOUBLE_EQ(*r.Metrics->ErrorRate, 1.5);
    EXPECT_DOUBLE_EQ(r.Metrics->WindowMinutes, 5);
    EXPECT_FALSE(r.Metrics->ErrorRateThreshold);
    EXPECT_FALSE(r.Step->NextPercent);
    EXPECT_FALSE(r.Ended());
    // Keys in field order; options passed back as received; empty members left out, the
    // always-written ones kept (null where absent).
    EXPECT_EQ(Json(r).dump(),
              R"({"id":"r1","deployment_id":"d2","strategy":"canary","status":"progressing","open":true,)"
              R"("traffic":{"candidate":20,"stable":80},"options":{"steps":[20,50],"zeta":1,"alpha":null},)"
              R"("step":{"index":0,"count":2,"percent":20,"next_percent":null},)"
              R"("metrics":{"tracing":true,"source":"knative","error_rate":1.5,"p95_ms":210.0,"volume":42,)"
              R"("window_minutes":5.0,"error_rate_threshold":null,"p95_threshold_ms":null},)"
              R"("events":[{"at":"t","type":"started","message":"m","traffic":0}],)"
              R"("can":{"promote":true,"abort":true,"rollback":false}})");
    // Ended() means ended without success: a promoted rollout does not count, nor does a status it
    // does not know. Only Status is set here, so the result does not depend on Open.
    for (auto [status, ended] : {std::pair{"failed", true}, {"aborted", true}, {"rolled_back", true},
                                 {"promoted", false}, {"pending", false}, {"odd", false}}) {
        Rollout x;
        x.Status = status;
        EXPECT_EQ(x.Ended(), ended) << status;
    }
}

TEST(RolloutRecords, DeployStrategyAnswer) {
    // This answer has no "data" wrapper, unlike the one in the StrategyRequests test; decoding
    // takes both shapes.
    auto s = decodeData<DeployStrategy>(R"({"strategy":"blue_green",
        "blue_green":{"auto_promote":true,"health_path":null,"health_checks":3,"keep_previous_minutes":0},
        "canary":{"steps":null,"interval_minutes":5,"error_rate_threshold":2.5,"p95_threshold_ms":null},
        "eligible":true,"tracing":false,"environment":"staging","own":{"strategy":"x","b":{"k":1}},
        "project":"direct"})", "the deploy strategy");
    EXPECT_EQ(s.Settings.Strategy, "blue_green");
    // A null health path reads as absent, yet it is still written back as null below.
    EXPECT_FALSE(s.Settings.BlueGreen.HealthPath);
    EXPECT_EQ(*s.Settings.Canary.ErrorRateThreshold, 2.5);
    EXPECT_TRUE(s.OfEnvironment());
    // The object under "own" comes back with its keys sorted, b before strategy, although it
    // arrived the other way round.
    EXPECT_EQ(Json(s).dump(),
              R"({"strategy":"blue_green","blue_green":{"auto_promote":true,"health_path":null,)"
              R"("health_checks":3,"keep_previous_minutes":0},"canary":{"steps":null,"interval_minutes":5,)"
              R"("error_rate_threshold":2.5,"p95_threshold_ms":null},"eligible":true,"tracing":false,)"
              R"("environment":"staging","own":{"b":{"k":1},"strategy":"x"},"project":"direct"})");
    // An empty environment and production both count as not environment-specific; staging does.
    for (auto [env, of] : {std::pair{"", false}, {"production", false}, {"staging", true}}) {
        DeployStrategy d;
        d.Environment = env;
        EXPECT_EQ(d.OfEnvironment(), of) << env;
    }
}

TEST(RolloutRecords, StrategyInputEmptyAndNullWriting) {
    DeployStrategyInput onlyScope;
    onlyScope.Environment = "staging";
    onlyScope.Reset = true;
    // An environment and a reset flag say where and how to apply settings but are not settings, so
    // the input still counts as empty.
    EXPECT_TRUE(onlyScope.Empty());
    // Creating the two parts without setting a field in them does not make the input non-empty
    // either.
    DeployStrategyInput bareParts;
    bareParts.BlueGreen.emplace();
    bareParts.Canary.emplace();
    EXPECT_TRUE(bareParts.Empty());
    DeployStrategyInput off;
    // An explicit null is a value of its own, meaning the setting is switched off. It therefore
    // counts as content, unlike a field never set.
    off.BlueGreen.emplace().HealthPath = Nullable<std::string>::MakeNull();
    EXPECT_FALSE(off.Empty());
    off.Canary.emplace().ErrorRateThreshold = Nullable<double>::MakeNull();
    // Uses the existing part: a second emplace() would replace it and lose the null threshold set
    // just above.
    off.Canary->P95ThresholdMs = Nullable<int64_t>::Of(300);
    // Absent keys stay out, a switched-off setting goes as null, a value as itself.
    EXPECT_EQ(Json(off).dump(),
              R"({"blue_green":{"health_path":null},"canary":{"error_rate_threshold":null,"p95_threshold_ms":300}})");
}

TEST(RolloutText, EndedErrorAndStrategyLabel) {
    Rollout r;
    r.ID = "r1";
    r.Status = "rolled_back";
    // With no reason given, the status alone is the explanation, its underscore turned into a
    // space.
    EXPECT_STREQ(rolloutEndedError(r).what(), "rollout r1 failed: rolled back");
    r.Reason = "p95 above 300ms";
    auto e = rolloutEndedError(r);
    // Message leaves out the "rollout r1 failed" prefix that what() adds, and Status keeps the
    // server's spelling with the underscore.
    EXPECT_EQ(e.Message, "rolled back: p95 above 300ms");
    EXPECT_EQ(e.Status, "rolled_back");
    EXPECT_STREQ(e.what(), "rollout r1 failed: rolled back: p95 above 300ms");
    EXPECT_EQ(StrategyLabel("blue_green"), "blue-green");
    // No strategy at all is labelled as direct.
    EXPECT_EQ(StrategyLabel(""), "direct");
    EXPECT_EQ(StrategyLabel("canary"), "canary");
}

TEST(RolloutClient, StrategyRequests) {
    FakeAPI api;
    const std::string answer = R"({"data":{"strategy":"canary","eligible":true}})";
    api.On("GET", "/projects/p1/deploy-strategy", Reply::json(200, answer));
    api.On("PUT", "/projects/p1/deploy-strategy", Reply::json(200, answer));
    auto c = New({.APIURL = api.APIURL()});

    EXPECT_EQ(GetDeployStrategy(c, {}, "p1").Settings.Strategy, "canary");
    // Without an environment no query is sent at all, not even an empty one.
    EXPECT_EQ(api.Last().RawQuery, "");
    GetDeployStrategyIn(c, {}, "p1", "staging");
    EXPECT_EQ(api.Last().RawQuery, "environment=staging");

    DeployStrategyInput in;
    in.Strategy = "canary";
    // The environment passed as an argument wins over the one in the input: the body below carries
    // qa.
    in.Environment = "ignored";
    UpdateDeployStrategyIn(c, {}, "p1", "qa", in);
    EXPECT_EQ(api.Last().Body, R"({"strategy":"canary","environment":"qa"})");
    ResetDeployStrategy(c, {}, "p1", "qa");
    // A reset sends no strategy settings, only the environment and the flag.
    EXPECT_EQ(api.Last().Body, R"({"environment":"qa","reset":true})");

    // An older server without strategies; other failures pass through.
    api.On("GET", "/projects/p1/deploy-strategy", Reply::json(404, R"({"message":"not found"})"));
    // Caught by hand because the check is on the kind of error, through zelk::is, and not on a C++
    // type. FAIL() returns from the test and does not throw by default, so the handler does not
    // swallow it.
    try {
        GetDeployStrategy(c, {}, "p1");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_TRUE(zelk::is(e, ErrNotSupported)) << e.what();
    }
    api.On("PUT", "/projects/p1/deploy-strategy", Reply::json(422, R"({"message":"bad steps"})"));
    EXPECT_THROW(UpdateDeployStrategy(c, {}, "p1", in), APIError);
    api.On("GET", "/projects/p1/deploy-strategy", Reply::json(200, R"({"strategy":5})"));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the parser's own wording open.
    EXPECT_EQ(errorText([&] { GetDeployStrategy(c, {}, "p1"); }).rfind("decode the deploy strategy: ", 0), 0u);
}

TEST(RolloutClient, ProjectRolloutAnswers) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    struct Case {
        std::string body;
        // No rollout is a null "data", whatever the spacing or the members beside it, so a plain
        // search for one spelling would miss the second case. A rollout is accepted both wrapped
        // and bare.
        bool present;
    } cases[] = {
        {R"({"data":null})", false},
        {R"({"data":  null  ,"meta":{}})", false},
        {R"({"data":)" + rolloutJSON("pending", true, 0) + "}", true},
        {rolloutJSON("pending", true, 0), true},
    };
    for (const auto& tc : cases) {
        api.On("GET", "/projects/p1/rollout", Reply::json(200, tc.body));
        auto r = ProjectRolloutIn(c, {}, "p1", "staging");
        EXPECT_EQ(r.has_value(), tc.present) << tc.body;
        if (r) {
            EXPECT_EQ(r->ID, "r1");
        }
        EXPECT_EQ(api.Last().RawQuery, "environment=staging");
    }
    // An array is neither a rollout nor the null that stands for none, so it must raise an error
    // and not pass as an absent rollout.
    api.On("GET", "/projects/p1/rollout", Reply::json(200, "[1]"));
    EXPECT_EQ(errorText([&] { ProjectRollout(c, {}, "p1"); }).rfind("decode the rollout: ", 0), 0u);
    api.On("GET", "/projects/p1/rollout", Reply::json(404, R"({"message":"no route"})"));
    try {
        ProjectRollout(c, {}, "p1");
        FAIL();
    } catch (const std::exception& e) {
        // On the project's route a 404 means the server has no rollouts; having none at the moment
        // is the null answer above.
        EXPECT_TRUE(zelk::is(e, ErrNotSupported)) << e.what();
    }
}

TEST(RolloutClient, DeploymentRolloutAndActions) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    const std::string base = "/projects/p1/deployments/d2/rollout";
    api.On("GET", base, Reply::json(200, rolloutJSON("waiting_promotion", true, 0)));
    // Each action answers with its own status, so the status checks below also show that the right
    // route was called.
    api.On("POST", base + "/promote", Reply::json(200, rolloutJSON("promoted", false, 100)));
    api.On("POST", base + "/abort", Reply::json(200, rolloutJSON("aborted", false, 0)));
    api.On("POST", base + "/rollback", Reply::json(200, rolloutJSON("rolled_back", false, 0)));

    EXPECT_EQ(DeploymentRollout(c, {}, "p1", "d2").Status, "waiting_promotion");
    EXPECT_EQ(PromoteRollout(c, {}, "p1", "d2").Status, "promoted");
    // Promoting sends no body, so no content type may be announced.
    EXPECT_FALSE(api.Last().HasHeader("Content-Type"));
    // An empty reason leaves out the body altogether instead of sending an empty "reason" member.
    EXPECT_EQ(AbortRollout(c, {}, "p1", "d2", "").Status, "aborted");
    EXPECT_EQ(api.Last().Body, "");
    EXPECT_FALSE(api.Last().HasHeader("Content-Type"));
    AbortRollout(c, {}, "p1", "d2", "errors on /pay");
    EXPECT_EQ(api.Last().Body, R"({"reason":"errors on /pay"})");
    EXPECT_EQ(RollbackRollout(c, {}, "p1", "d2").Status, "rolled_back");

    // Not the new deployment of a rollout: the 404 stays an API error for the commands.
    api.On("GET", base, Reply::json(404, R"({"message":"no rollout"})"));
    // The same 404 that means "not supported" on the project's route keeps its status code here,
    // so a caller can tell it from other failures.
    try {
        DeploymentRollout(c, {}, "p1", "d2");
        FAIL();
    } catch (const APIError& e) {
        EXPECT_EQ(e.StatusCode, 404);
    }
}

TEST(WaitRollout, ReportsNewEventsAndStatusUntilPromoted) {
    FakeAPI api;
    const std::string ev0 = R"({"at":"t0","type":"created","message":"old","traffic":0})";
    const std::string ev1 = R"({"at":"t1","type":"step","message":"20% on the canary","traffic":20})";
    const std::string ev2 = R"({"at":"t2","type":"promoted","message":"all traffic","traffic":100})";
    // Four reads: the first brings ev0, the second adds ev1 and a new status, the third repeats
    // the second, and the fourth adds ev2 and the promotion that ends the wait.
    api.OnSeq("GET", "/projects/p1/deployments/d2/rollout",
              {Reply::json(200, rolloutJSON("pending", true, 0, "[" + ev0 + "]")),
               Reply::json(200, rolloutJSON("progressing", true, 20, "[" + ev0 + "," + ev1 + "]")),
               Reply::json(200, rolloutJSON("progressing", true, 20, "[" + ev0 + "," + ev1 + "]")),
               Reply::json(200, rolloutJSON("promoted", false, 100, "[" + ev0 + "," + ev1 + "," + ev2 + "]"))});
    auto c = New({.APIURL = api.APIURL()});
    std::vector<std::string> seen;
    auto r = WaitRollout(c, {}, "p1", "d2",
                         {.Interval = 1ms, .Progress = [&](const std::string& s) { seen.push_back(s); }});
    EXPECT_EQ(r.Status, "promoted");
    // Events already there at the first read count as old, so ev0 is never reported. After that,
    // new events come before the changed status line, and the third read, which changes nothing,
    // adds no line.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "pending, 0 % of the traffic on the new revision",
                        "step: 20% on the canary",
                        "progressing, 20 % of the traffic on the new revision",
                        "promoted: all traffic",
                        "promoted, 100 % of the traffic on the new revision",
                    }));
}

TEST(WaitRollout, ClosedRolloutEndsAtOnce) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    const std::string ev = R"([{"at":"t","type":"aborted","message":"by hand","traffic":0}])";
    // The record has both an event message, "by hand", and a reason, "manual"; the error quotes
    // the reason.
    api.On("GET", "/projects/p1/deployments/d2/rollout",
           Reply::json(200, rolloutJSON("aborted", false, 0, ev, "manual")));
    std::vector<std::string> seen;
    std::optional<Rollout> last;
    try {
        WaitRollout(c, {}, "p1", "d2", {.Progress = [&](const std::string& s) { seen.push_back(s); }}, &last);
        FAIL();
    } catch (const FailedError& e) {
        EXPECT_STREQ(e.what(), "rollout r1 failed: aborted: manual");
    }
    // The status line is reported even when the first read already ends the wait, but the event
    // that came with it counts as old and is not.
    EXPECT_EQ(seen, std::vector<std::string>{"aborted, 0 % of the traffic on the new revision"});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Status, "aborted");
    // A single request proves that the wait does not poll again once the rollout has ended.
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments/d2/rollout"), 1);
}

TEST(WaitRollout, TimeoutCarriesLastStatusAndRollout) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    api.On("GET", "/projects/p1/deployments/d2/rollout",
           Reply::json(200, rolloutJSON("waiting_promotion", true, 0)));
    std::optional<Rollout> last;
    try {
        // The limit of 1500ms appears as 1.5s in the error. The last status there has the same
        // wording as a progress line, even though no callback is set.
        WaitRollout(c, {}, "p1", "d2", {.Timeout = 1500ms, .Interval = 20ms}, &last);
        FAIL();
    } catch (const TimeoutError& e) {
        EXPECT_STREQ(e.what(),
                     "timed out after 1.5s waiting for rollout of deployment d2 (last status: "
                     "waiting_promotion, 0 % of the traffic on the new revision)");
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Status, "waiting_promotion");
    // A failed first read leaves no rollout.
    api.On("GET", "/projects/p1/deployments/d2/rollout", Reply::json(404, R"({"message":"gone"})"));
    // Here last still holds the rollout of the wait above, so the check below shows that the call
    // clears it. The 404 ends the wait as an API error and is not turned into a time-out.
    EXPECT_THROW(WaitRollout(c, {}, "p1", "d2", {.Interval = 1ms}, &last), APIError);
    EXPECT_FALSE(last);
}
