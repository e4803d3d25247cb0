// zelk regions redis end to end against the fake API: the requests, outputs and waits.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;
using test::RegionServicesCmd;

TEST_F(RegionServicesCmd, RedisSetRmAndTest) {
    const std::string pw = dir.file("pw");
    struct Case {
        std::vector<std::string> flags;
        int code;
        std::string err;
        const char* body;
    };
    const Case cases[] = {
        {{"--mode", "managed"}, 0, "redis install started\n", R"({"mode":"managed"})"},
        {{"--mode", "external", "--address", "r:6379"}, 0, "redis install started\n",
         R"({"mode":"external","address":"r:6379"})"},
        {{"--mode", "in_cluster", "--address", "redis.ns:6379", "--password-file", pw, "-q"}, 0, "",
         R"({"mode":"in_cluster","address":"redis.ns:6379","password":"hunter2"})"},
        {{"--mode", "managed", "--address", "r:6379"}, 2,
         "Error: --address and --password-file apply to in_cluster and external\n", nullptr},
        {{"--mode", "external"}, 2, "Error: --mode external needs --address\n", nullptr},
        {{"--mode", "Managed"}, 2, "Error: --mode must be managed, in_cluster or external\n", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"regions", "redis", "install", "eu-1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        int before = changes();
        t.clear();
        EXPECT_EQ(t.run(args), c.code) << c.err;
        EXPECT_EQ(t.errText(), c.err);
        if (c.body) {
            EXPECT_EQ(J(api.Last().Body), J(c.body));
            EXPECT_EQ(t.outText(), "Region:   eu-1\nzelk regions redis eu-1 shows the progress.\n");
        } else {
            EXPECT_EQ(changes(), before);
        }
    }

    t.clear();
    EXPECT_EQ(t.run({"regions", "redis", "rm", "eu-1", "--yes"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Method, "DELETE");
    EXPECT_EQ(api.Last().Body, "");
    EXPECT_EQ(t.outText(), "Region:   eu-1\n");

    // The test: no address refused before the lookup; an unreachable Redis prints, then exits 6.
    int lookups = api.Count("GET", "/knative-regions");
    t.clear();
    EXPECT_EQ(t.run({"regions", "redis", "test", "eu-1"}), 2);
    EXPECT_EQ(t.errText(), "Error: --address HOST:PORT is required\n");
    EXPECT_EQ(api.Count("GET", "/knative-regions"), lookups);
    api.On("POST", "/knative-regions/r1/test-redis", Reply::json(200, R"({"reachable":false,"message":""})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "redis", "test", "eu-1", "--address", "r:1"}), 6);
    EXPECT_EQ(t.outText(), "Redis:       r:1\nReachable:   no\nAnswer:      -\n");
    EXPECT_EQ(t.errText(), "Error: Redis test of r:1 failed: no reason given\n");
}

TEST_F(RegionServicesCmd, RedisWaits) {
    api.OnSeq("GET", "/knative-regions/r1/redis-status",
              {Reply::json(200, R"({"redis_mode":"managed","knative_redis_status":"installing"})"),
               Reply::json(200, R"({"redis_mode":"managed","knative_redis_status":"ready","redis_address":"redis:6379","has_redis":true})")});
    EXPECT_EQ(t.run({"regions", "redis", "set", "eu-1", "--mode", "managed", "--wait"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "redis install started\nRedis of eu-1: installing\n");
    EXPECT_EQ(t.outText(), "Region:           eu-1\nMode:             managed\nStatus:           ready\n"
                           "Address:          redis:6379\nQueue triggers:   available\n");

    api.On("GET", "/knative-regions/r1/redis-status",
           Reply::json(200, R"({"knative_redis_status":"error","knative_redis_status_message":"helm\nimage pull failed"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "redis", "rm", "eu-1", "-y", "--wait"}), 6);
    EXPECT_EQ(t.outText(), "Region:           eu-1\nMode:             -\nStatus:           error (image pull failed)\n"
                           "Address:          -\nQueue triggers:   unavailable\n");
    EXPECT_EQ(t.errText(), "redis removal started\nError: Redis of region eu-1 failed: image pull failed\n");

    // A status request that fails before the limit: its error, no table.
    api.On("GET", "/knative-regions/r1/redis-status", Reply::json(403, R"({"message":"forbidden"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "redis", "rm", "eu-1", "-y", "--wait"}), 3);
    EXPECT_EQ(t.outText(), "");
}
