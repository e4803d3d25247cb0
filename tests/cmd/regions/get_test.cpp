// zelk regions get and status against the fake API, and the region lookup they share.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"
#include "support/json_value.hpp"

using namespace zelk;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;
using test::J;
using test::RegionsCmd;

TEST_F(RegionsCmd, GetAndStatus) {
    api.On("GET", "/knative-regions/r1", detail(R"("is_synced":true)"));
    EXPECT_EQ(t.run({"regions", "show"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "Name:        eu-1\nID:          r1\nStatus:      active\nMode:        -\nNamespace:   -\n");

    t.clear();
    EXPECT_EQ(t.run({"regions", "get", "EU-1", "-o", "json"}), 0);
    EXPECT_EQ(J(t.outText())["is_synced"], true);

    api.On("GET", "/knative-regions/r1/knative-status", Reply::json(200, R"({"status":"degraded",
        "message":"checked\nTraefik has no external address","details":{"traefik_ready":false,"serving":null},
        "region":{"id":"r1","knative_operator_status":"ready","knative_serving_status":"error",
        "knative_serving_status_message":"webhook down"}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "status", "--refresh"}), 0) << t.errText();
    EXPECT_EQ(api.Last().RawQuery, "force=1");
    EXPECT_EQ(t.outText(),
              "Region:             eu-1\n"
              "Status:             degraded\n"
              "Message:            Traefik has no external address\n"
              "serving:            <nil>\n"
              "traefik ready:      false\n"
              "Knative operator:   ready\n"
              "Knative Serving:    error (webhook down)\n");

    // Two active regions and no name: the lookup's error, and no detail request.
    api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true},
        {"id":"r2","name":"us-1","is_active":true}]})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "get"}), 1);
    EXPECT_EQ(t.errText(),
              "Error: several regions are available (eu-1, us-1): choose one with region in zelk.yaml or --region\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "get", "nope"}), 4);
    EXPECT_EQ(api.Count("GET", "/knative-regions/r1"), 2);
}
