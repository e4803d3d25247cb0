// The registry and Redis operations of a region and their waits, against the fake API.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/regions/redis.hpp"
#include "api/regions/registry.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"
#include "support/json_value.hpp"

using namespace zelk;
using namespace zelk::api;
using test::errorText;
using test::FakeAPI;
using test::Reply;
using namespace std::chrono_literals;

namespace {

using zelk::test::J;

using RegistryRedisClientFixture = test::ApiFixture;

// The arguments are pasted into the JSON text unescaped, so status and phase must hold no quote or
// backslash. The text of extra lands right after the message member, so it has to start with its
// own comma.
Reply setupStatus(const std::string& status, const std::string& phase, const std::string& extra = "") {
    return Reply::json(200, R"({"status":")" + status + R"(","phase":")" + phase + R"(","message":"m")" + extra + "}");
}

}  // namespace

TEST(RegistryClient, SetupInputAndTestBodies) {
    RegistryRedisClientFixture f;
    // The two routes hand out different tokens, tk and tk2, so the token checks below also tell
    // which route answered.
    f.api.On("POST", "/registry-setup/*", Reply::json(202, R"({"setup_token":"tk","setup_id":"s1"})"));
    f.api.On("POST", "/registry-setup/*/retry", Reply::json(202, R"({"setup_token":"tk2"})"));
    RegistrySetupInput in{.Region = {.Name = "eu-1", .Kubeconfig = "kc"},
                          .Registry = {.RegistryMode = "internal",
                                       .StorageType = "pvc",
                                       .PVCConfig = RegistryPVC{.StorageClass = "fast", .Size = "10Gi"}}};
    EXPECT_EQ(StartRegistrySetup(f.client, f.ctx, in).Token, "tk");
    // Compared as text, so the member order counts: the region's members come first, then the
    // registry's. The node list, never set in the input, still goes out as an empty array.
    EXPECT_EQ(f.api.Last().Body,
              R"({"name":"eu-1","kubeconfig":"kc","nodes":[],"registry_mode":"internal","storage_type":"pvc",)"
              R"("pvc_config":{"storageClass":"fast","size":"10Gi"}})");
    // The slash in the token must go out as %2F to stay inside one path segment; unescaped, the
    // path would be /registry-setup/a/b/retry.
    EXPECT_EQ(RetryRegistrySetup(f.client, f.ctx, "a/b", in).Token, "tk2");
    EXPECT_EQ(f.api.Last().Path, "/registry-setup/a%2Fb/retry");

    f.api.On("POST", "/registry-setup/test-s3", Reply::json(200, R"({"success":true})"));
    // The empty fourth argument adds no member to the body, while the S3 fields left unset are
    // written as empty strings.
    EXPECT_TRUE(TestRegistryS3(f.client, f.ctx, "kc", "", {.Bucket = "b"}).Success);
    EXPECT_EQ(J(f.api.Last().Body),
              J(R"({"kubeconfig":"kc","s3_config":{"endpoint":"","bucket":"b","region":"","access_key":"","secret_key":""}})"));

    f.api.On("POST", "/registry-setup/test-external", Reply::json(200, R"({"success":false,"message":"401"})"));
    // A failed check that comes with HTTP 200 is returned as a result with Success false, not
    // thrown. The two empty arguments leave no trace in the body.
    RegistryTest t = TestRegistryExternal(f.client, f.ctx, "kc", "reg.example.com/team", "", "", "ns");
    EXPECT_FALSE(t.Success);
    EXPECT_EQ(J(f.api.Last().Body), J(R"({"kubeconfig":"kc","url":"reg.example.com/team","namespace":"ns"})"));

    f.api.On("POST", "/registry-setup/test-pvc", Reply::json(200, R"({"success":true})"));
    TestRegistryPVC(f.client, f.ctx, "kc", "fast", "5Gi", "");
    EXPECT_EQ(J(f.api.Last().Body), J(R"({"kubeconfig":"kc","storageClass":"fast","size":"5Gi"})"));
}

TEST(RegistryClient, SetupStatusRegionIDAndRemoval) {
    RegistryRedisClientFixture f;
    f.api.On("GET", "/registry-setup/tk/status", Reply::json(200, R"({"status":"ready","region_id":42})"));
    // The server sends the region ID as the number 42, and String() gives it back as text.
    EXPECT_EQ(RegistrySetupState(f.client, f.ctx, "tk").RegionID.String(), "42");
    f.api.On("GET", "/registry-setup/tk/status", Reply::json(200, R"({"status":"ready","region_id":null})"));
    RegistrySetupStatus s = RegistrySetupState(f.client, f.ctx, "tk");
    // A null region ID reads without error and is dropped on writing, whereas the missing phase
    // and message are written as empty strings.
    EXPECT_EQ(Json(s).dump(), R"({"status":"ready","phase":"","message":""})");

    f.api.On("DELETE", "/knative-regions/r1/registry", Reply::json(200, R"({"data":{"id":"r1","name":"eu-1"}})"));
    EXPECT_EQ(RemoveRegionRegistry(f.client, f.ctx, "r1").Region.Name, "eu-1");
    // With an empty body there is no region to return, so a 200 alone is not enough and the call
    // throws a decoding error.
    f.api.On("DELETE", "/knative-regions/r1/registry", Reply::json(200, ""));
    EXPECT_NE(errorText([&] { RemoveRegionRegistry(f.client, f.ctx, "r1"); }).find("decode region"), std::string::npos);
}

TEST(RegistryClient, SetupWait) {
    std::vector<std::string> progress;
    // The callback appends to the vector shared by the blocks below, so a block that checks it
    // must start from an empty one. The short interval keeps the polls quick; the 5s limit is not
    // meant to be reached.
    WaitOptions o{.Timeout = 5s, .Interval = 1ms, .Progress = [&](const std::string& p) { progress.push_back(p); }};
    {
        // Phases reported on every change, also back to an earlier one; other-case statuses poll on.
        RegistryRedisClientFixture f;
        // Phases arrive as "", a, a, b, a, a and are reported as a, b, a: the empty one and the
        // repeats are skipped. If Ready or ERROR were matched without regard to case, the wait
        // would end at the third or fourth answer.
        f.api.OnSeq("GET", "/registry-setup/tk/status",
                    {setupStatus("running", ""), setupStatus("running", "a"), setupStatus("Ready", "a"),
                     setupStatus("ERROR", "b"), setupStatus("running", "a"), setupStatus("ready", "a")});
        EXPECT_EQ(WaitRegistrySetup(f.client, f.ctx, "tk", "of region eu-1", o).Status, "ready");
        EXPECT_EQ(progress, (std::vector<std::string>{"a", "b", "a"}));
    }
    {
        RegistryRedisClientFixture f;
        progress.clear();
        // Ready on the first poll: its phase, done, is not reported. The block above cannot show
        // this, because its ready answer repeats a phase already seen.
        f.api.On("GET", "/registry-setup/tk/status", setupStatus("ready", "done"));
        WaitRegistrySetup(f.client, f.ctx, "tk", "tk", o);
        EXPECT_TRUE(progress.empty());
    }
    {
        RegistryRedisClientFixture f;
        std::optional<RegistrySetupStatus> last;
        f.api.On("GET", "/registry-setup/tk/status", Reply::json(200, R"({"status":"error","message":"no\nbucket"})"));
        // The fifth argument is the wording put after "registry setup" in the error. The newline
        // in the server's message comes out as a backslash and an n, which keeps the error on one
        // line.
        EXPECT_EQ(errorText([&] { WaitRegistrySetup(f.client, f.ctx, "tk", "of region eu-1", o, &last); }),
                  "registry setup of region eu-1 failed: no\\nbucket");
        // The status that ended the wait is handed out even though the call throws.
        ASSERT_TRUE(last);
        // Without a message, the status word itself becomes the reason.
        f.api.On("GET", "/registry-setup/tk/status", Reply::json(200, R"({"status":"error"})"));
        EXPECT_EQ(errorText([&] { WaitRegistrySetup(f.client, f.ctx, "tk", "tk", o); }), "registry setup tk failed: error");
    }
    {
        // The limit passing while a status request fails is the time-out, with no status kept.
        RegistryRedisClientFixture f;
        std::optional<RegistrySetupStatus> last;
        // The first poll succeeds at once; the second takes 300ms, so the 150ms limit runs out
        // inside it. The error still quotes the phase of the first poll, although last ends up
        // empty.
        f.api.OnSeq("GET", "/registry-setup/tk/status",
                    {setupStatus("running", "pulling"), Reply::json(503, "{}").delay(300ms)});
        WaitOptions lo{.Timeout = 150ms, .Interval = 1ms};
        EXPECT_EQ(errorText([&] { WaitRegistrySetup(f.client, f.ctx, "tk", "tk", lo, &last); }),
                  "timed out after 150ms waiting for the registry setup tk (last status: pulling)");
        EXPECT_FALSE(last);
    }
    {
        // Ctrl+C during the wait is the cancellation, not a time-out.
        RegistryRedisClientFixture f;
        std::stop_source stop;
        f.api.On("GET", "/registry-setup/tk/status", setupStatus("running", "pulling"));
        // Stopping from the progress callback places the cancellation after the first poll, with
        // the 10s limit still far off.
        WaitOptions io{.Timeout = 10s, .Interval = 1ms, .Progress = [&](const std::string&) { stop.request_stop(); }};
        EXPECT_THROW(WaitRegistrySetup(f.client, stop.get_token(), "tk", "tk", io), CanceledError);
    }
}

TEST(RedisClient, RequestsAndWait) {
    RegistryRedisClientFixture f;
    f.api.On("POST", "/knative-regions/r1/redis", Reply::json(202, R"({"message":"installing"})"));
    EXPECT_EQ(ConfigureRegionRedis(f.client, f.ctx, "r1", "external", "h:6379", "").Message, "installing");
    // The empty password is left out of the body instead of being sent as an empty string.
    EXPECT_EQ(f.api.Last().Body, R"({"mode":"external","address":"h:6379"})");
    f.api.On("POST", "/knative-regions/r1/test-redis", Reply::json(200, R"({"reachable":true})"));
    EXPECT_TRUE(TestRegionRedis(f.client, f.ctx, "r1", "h:6379", "pw").Reachable);
    EXPECT_EQ(f.api.Last().Body, R"({"address":"h:6379","password":"pw"})");

    std::vector<std::string> progress;
    WaitOptions o{.Timeout = 5s, .Interval = 1ms, .Progress = [&](const std::string& p) { progress.push_back(p); }};
    // An answer without a status reads as the empty status, which ends the wait successfully. The
    // repeated uninstalling is reported once.
    f.api.OnSeq("GET", "/knative-regions/r1/redis-status",
                {Reply::json(200, R"({"knative_redis_status":"uninstalling"})"),
                 Reply::json(200, R"({"knative_redis_status":"uninstalling"})"), Reply::json(200, R"({})")});
    EXPECT_EQ(WaitRegionRedis(f.client, f.ctx, "r1", "eu-1", o).Status, "");
    EXPECT_EQ(progress, std::vector<std::string>{"uninstalling"});

    std::optional<RegionRedisStatus> last;
    f.api.On("GET", "/knative-regions/r1/redis-status",
             Reply::json(200, R"({"knative_redis_status":"error","knative_redis_status_message":"pull\n  oom  "})"));
    // Of the two-line message only the last line is quoted, trimmed of its spaces; the registry
    // wait above keeps the whole message and escapes the newline.
    EXPECT_EQ(errorText([&] { WaitRegionRedis(f.client, f.ctx, "r1", "eu-1", o, &last); }),
              "Redis of region eu-1 failed: oom");
    EXPECT_TRUE(last);

    std::stop_source stop;
    f.api.On("GET", "/knative-regions/r1/redis-status", Reply::json(200, R"({"knative_redis_status":"installing"})"));
    // As in the registry wait, the first reported status triggers the stop, so the exception comes
    // from the token and not from the limit.
    WaitOptions io{.Timeout = 10s, .Interval = 1ms, .Progress = [&](const std::string&) { stop.request_stop(); }};
    EXPECT_THROW(WaitRegionRedis(f.client, stop.get_token(), "r1", "eu-1", io), CanceledError);
}
