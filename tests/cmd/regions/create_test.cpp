// zelk regions create end to end against the fake API: the order of the flag checks, the
// create body, the Redis wait and the registry setup road.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;
using test::RegionCreateCmd;

TEST_F(RegionCreateCmd, UsageErrorsComeFirst) {
    // A kubeconfig that does not exist: a read would fail with another error and exit code 1.
    const std::string gone = dir.file("gone.yaml");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--kubeconfig", "-", "--redis", "in_cluster", "--redis-address", "r:1", "--redis-password-file", "-"},
         "only one of --kubeconfig, --redis-password-file can read stdin (-)"},
        {{"--kubeconfig", gone, "--redis", "none", "--redis-address", "r:1"},
         "--redis-address applies to --redis in_cluster or external"},
        {{"--kubeconfig", gone, "--redis", "external"}, "--redis external needs --redis-address"},
        {{"--kubeconfig", gone, "--redis", "Managed"}, "--redis must be managed, in_cluster, external or none"},
        {{"--kubeconfig", gone, "--storage-class", "fast"}, "--storage-class needs --registry"},
        {{"--kubeconfig", gone, "--retry", ""}, "--retry needs --registry"},
        {{"--kubeconfig", gone, "--redis-password-file", "pw"},
         "--redis-password-file applies to --redis in_cluster or external"},
        {{"--kubeconfig", gone, "--registry", "internal", "--inactive"},
         "a region set up with --registry is created active"},
        {{}, "--kubeconfig FILE (or - for stdin) is required"},
    };
    for (const auto& [flags, message] : cases) {
        t.clear();
        EXPECT_EQ(t.run(create(flags)), 2) << message;
        EXPECT_EQ(t.errText(), "Error: " + message + "\n");
    }
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(RegionCreateCmd, BodyRedisWaitAndNextNote) {
    t.setInput("hunter2\r\n");
    EXPECT_EQ(t.run(create({"--kubeconfig", kc, "--node", "w1,w2", "--node", "w3", "--inactive", "--redis", "in_cluster",
                            "--redis-address", "redis.ns:6379", "--redis-password-file", "-", "--loki-url", "http://loki"})),
              0)
        << t.errText();
    EXPECT_EQ(J(api.Requests("POST", "/knative-regions")[0].Body),
              J(R"({"name":"eu-1","kubeconfig":"  apiVersion: v1\n","nodes":["w1,w2","w3"],"is_active":false,
                    "redis_mode":"in_cluster","redis_address":"redis.ns:6379","redis_password":"hunter2",
                    "loki_url":"http://loki"})"));
    EXPECT_EQ(t.errText(), "Created region eu-1 (namespace eu-1).\n");
    EXPECT_EQ(t.outText(), shortDetail("eu-1") + "Next: zelk regions knative install eu-1 --wait\n");

    // No nodes: an empty list; --wait without an installing Redis prints at once.
    api.On("POST", "/knative-regions", regionReply(R"(,"project_namespace":"eu-1","knative_status":"ready","knative_redis_status":"ready")"));
    t.clear();
    EXPECT_EQ(t.run(create({"--kubeconfig", kc, "--wait"})), 0);
    EXPECT_EQ(J(api.Last().Body)["nodes"], nlohmann::json::array());
    EXPECT_EQ(J(api.Last().Body).contains("is_active"), false);
    EXPECT_EQ(t.outText(), shortDetail("eu-1"));
    EXPECT_EQ(api.Count("GET", "/knative-regions/r1/redis-status"), 0);

    // An installing Redis is awaited, then the region is read again.
    api.On("POST", "/knative-regions", regionReply(R"(,"knative_redis_status":"installing")"));
    api.OnSeq("GET", "/knative-regions/r1/redis-status",
              {Reply::json(200, R"({"knative_redis_status":"installing"})"), Reply::json(200, R"({"knative_redis_status":"ready"})")});
    api.On("GET", "/knative-regions/r1", regionReply(R"(,"project_namespace":"eu-1","knative_status":"ready")"));
    t.clear();
    EXPECT_EQ(t.run(create({"--kubeconfig", kc, "--wait"})), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Created region eu-1 (namespace -).\nRedis of eu-1: installing\n");
    EXPECT_EQ(t.outText(), shortDetail("eu-1"));

    api.On("GET", "/knative-regions/r1/redis-status",
           Reply::json(200, R"({"knative_redis_status":"error","knative_redis_status_message":"no pvc"})"));
    t.clear();
    EXPECT_EQ(t.run(create({"--kubeconfig", kc, "--wait"})), 6);
    EXPECT_EQ(t.errText(), "Created region eu-1 (namespace -).\nError: Redis of region eu-1 failed: no pvc\n");
}

TEST_F(RegionCreateCmd, RegistrySetupRoad) {
    // Start: the default class of the new cluster, the setup token and its note.
    EXPECT_EQ(t.run(create({"--kubeconfig", kc, "--registry", "internal", "--node", "w1"})), 0) << t.errText();
    EXPECT_EQ(J(api.Requests("POST", "/knative-regions/preview-storage-classes")[0].Body)["kubeconfig"],
              "  apiVersion: v1\n");
    EXPECT_EQ(J(api.Last().Body),
              J(R"({"name":"eu-1","kubeconfig":"  apiVersion: v1\n","nodes":["w1"],"registry_mode":"internal",
                    "storage_type":"pvc","pvc_config":{"storageClass":"fast","size":"10Gi"}})"));
    EXPECT_EQ(t.errText(), "Registry volume: StorageClass fast (the cluster's default).\n"
                           "Setting up region eu-1 with an internal registry in the background (token tk).\n");
    EXPECT_EQ(t.outText(), "Setup token:   tk\nzelk regions registry setup-status tk --wait follows it.\n");
    EXPECT_EQ(api.Count("POST", "/knative-regions"), 0);

    // Retry under the old token, followed to the end.
    api.On("POST", "/registry-setup/old/retry", Reply::json(202, R"({"setup_token":"tk2"})"));
    api.OnSeq("GET", "/registry-setup/tk2/status",
              {Reply::json(200, R"({"status":"running","phase":"namespace"})"),
               Reply::json(200, R"({"status":"ready","message":"eu-1 is ready","region_id":"r1"})")});
    api.On("GET", "/knative-regions/r1", regionReply(R"(,"project_namespace":"eu-1","knative_status":"installing")"));
    t.clear();
    EXPECT_EQ(t.run(create({"--kubeconfig", kc, "--registry", "internal", "--registry-storage", "s3", "--registry-s3",
                            dir.file("s3.env"), "--retry", "old", "--wait"})),
              0)
        << t.errText();
    EXPECT_EQ(api.Count("POST", "/registry-setup/old/retry"), 1);
    EXPECT_EQ(t.errText(), "Setting up region eu-1 with an internal registry in the background (token tk2).\n"
                           "Registry setup of region eu-1: namespace\neu-1 is ready\n");
    EXPECT_EQ(t.outText(), shortDetail("eu-1"));  // no "Next:" note after a setup

    // A failed setup warns how to retry, also under --quiet, and prints the last status as JSON.
    api.On("GET", "/registry-setup/tk/status", Reply::json(200, R"({"status":"error","message":"no bucket"})"));
    t.clear();
    EXPECT_EQ(t.run(create({"--kubeconfig", kc, "--registry", "external", "--registry-address", "r.example", "--wait",
                            "-q", "-o", "json"})),
              6);
    EXPECT_EQ(J(t.outText())["status"], "error");
    EXPECT_EQ(t.errText(), "Warning: start the setup again with: zelk regions create eu-1 --retry tk and the same flags\n"
                           "Error: registry setup of region eu-1 failed: no bucket\n");
}

TEST_F(RegionCreateCmd, SetupAnswerWithoutTokenIsMalformed) {
    // The setup may have started on the server; without its token there is nothing to follow.
    struct Case {
        std::vector<std::string> flags;
        const char* answer;
        const char* path;
    };
    const Case cases[] = {
        {{"--wait"}, R"({"setup_id":"s1"})", "/registry-setup/start"},
        {{}, R"({"setup_token":"","setup_id":"s1"})", "/registry-setup/start"},
        {{"--retry", "old", "--wait"}, "{}", "/registry-setup/old/retry"},
    };
    for (const auto& c : cases) {
        api.On("POST", c.path, Reply::json(202, c.answer));
        std::vector<std::string> flags = {"--kubeconfig", kc, "--registry", "external", "--registry-address", "r.x"};
        flags.insert(flags.end(), c.flags.begin(), c.flags.end());
        t.clear();
        EXPECT_EQ(t.run(create(flags)), 1) << c.answer;
        EXPECT_EQ(t.errText(), "Error: decode registry setup: the answer has no setup_token\n") << c.path;
        EXPECT_EQ(t.outText(), "");
        EXPECT_EQ(api.Count("GET", "/registry-setup//status"), 0);
    }
}
