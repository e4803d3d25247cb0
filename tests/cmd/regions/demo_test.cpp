// zelk regions demo end to end against the fake API.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;
using test::RegionExtrasCmd;

TEST_F(RegionExtrasCmd, Demo) {
    EXPECT_EQ(t.run({"regions", "demo"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "Region:          eu-1\nDemo projects:   none\n");

    api.On("POST", "/knative-regions/r1/demo-projects", Reply::json(200, R"({"region_demo_status":""})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "demo", "deploy", "eu-1"}), 0);
    EXPECT_EQ(t.errText(), "Demo projects of eu-1: .\n");
    EXPECT_EQ(t.outText(), "Region:          eu-1\nDemo projects:   \n");

    // Progress once per state, then error: the demo status, then exit 6.
    api.On("POST", "/knative-regions/r1/demo-projects", Reply::json(200, R"({"region_demo_status":"seeding"})"));
    api.OnSeq("GET", "/knative-regions/r1",
              {regionReply(R"(,"region_demo_status":"seeding")"), regionReply(R"(,"region_demo_status":"seeding")"),
               regionReply(R"(,"region_demo_status":"error")")});
    t.clear();
    EXPECT_EQ(t.run({"regions", "demo", "install", "eu-1", "--wait"}), 6);
    EXPECT_EQ(t.errText(), "Demo projects of eu-1: seeding.\nDemo projects of eu-1: seeding\n"
                           "Error: demo projects of region eu-1 failed: error\n");
    EXPECT_EQ(t.outText(), "Region:          eu-1\nDemo projects:   error\n");

    // rm: asks without --yes (refused without a terminal, before any request); settled at once.
    t.clear();
    EXPECT_EQ(t.run({"regions", "demo", "uninstall", "eu-1"}), 2);
    EXPECT_EQ(api.Count("DELETE", "/knative-regions/r1/demo-projects"), 0);
    api.On("DELETE", "/knative-regions/r1/demo-projects", Reply::json(200, R"({"region_demo_status":"removing"})"));
    api.On("GET", "/knative-regions/r1", regionReply(R"(,"region_demo_status":"")"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "demo", "remove", "eu-1", "--yes", "--wait", "-o", "json"}), 0) << t.errText();
    EXPECT_EQ(t.errText(), "Demo projects of eu-1: removing.\n");
    EXPECT_EQ(J(t.outText()), J(R"({"region":"eu-1","region_demo_status":""})"));
}
