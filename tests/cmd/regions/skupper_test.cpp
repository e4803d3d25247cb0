// zelk regions skupper end to end against the fake API.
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

// Takes the skupper commands through three states: not installed, installed without a site, and
// site created. Each state replaces the canned reply, and the output is cleared between runs so
// that whole texts can be compared. Members the reply lacks or leaves empty print as a dash.
TEST_F(RegionExtrasCmd, Skupper) {
    api.On("GET", "/knative-regions/r1/skupper", Reply::json(200, R"({"data":{"available":false}})"));
    EXPECT_EQ(t.run({"regions", "skupper"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "Region:      eu-1\nSkupper:     not installed\nNamespace:   -\nSite:        -\n");

    api.On("GET", "/knative-regions/r1/skupper", Reply::json(200, R"({"data":{"available":true,"namespace":"eu-1"}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "skupper", "get", "eu-1"}), 0);
    // The hint about creating a site follows only here, where Skupper is available but has no
    // site.
    EXPECT_EQ(t.outText(), "Region:      eu-1\nSkupper:     installed (-)\nNamespace:   eu-1\nSite:        -\n"
                           "zelk regions skupper site eu-1 creates the site.\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "skupper", "eu-1", "-o", "json"}), 0);
    // JSON output names the absent site as null instead of leaving it out.
    EXPECT_EQ(t.outText(), "{\n  \"available\": true,\n  \"namespace\": \"eu-1\",\n  \"site\": null\n}\n");

    api.On("POST", "/knative-regions/r1/skupper/site", Reply::json(200, R"({"data":{"name":"eu-1-site","status":""}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "skupper", "site", "eu-1"}), 0);
    EXPECT_EQ(t.errText(), "Skupper site eu-1-site of eu-1: -.\n");
    EXPECT_EQ(t.outText(), "Region:   eu-1\nSite:     eu-1-site\nStatus:   -\n");
}
