// `sandbox network` through Execute against the fake API.
#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "cmd/sandbox/sandbox_fixtures.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;
using test::SandboxAdminTest;

// Drives the network command through a read, two replacements and a refusal on one sandbox, with
// routes and recorded requests building up in the same fake API. Each step checks the exit code,
// and the writes also compare the JSON body sent with the text shown. The steps depend on their
// order, because the last request count includes both earlier writes.
TEST_F(SandboxAdminTest, NetworkShowsReplacesAndRemoves) {
    // The reply has no network member: the table must show none twice and the JSON an empty
    // object.
    api.On("GET", "/sandboxes/sb1", Reply::json(200, R"({"data":{"id":"sb1","status":"running"}})"));
    EXPECT_EQ(t.run({"sandbox", "network", "sb1"}), 0);
    EXPECT_EQ(t.outText(), "MODE   EGRESS ALLOWED\nnone   none\n");
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "network", "sb1", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText()), Json::object());
    EXPECT_EQ(api.Count("PUT", "/sandboxes/sb1/network"), 0);

    // The handler echoes the submitted list, so the reply agrees with the request. A network given
    // as a string instead of an object takes the other branch and comes back as mode none.
    api.OnFunc("PUT", "/sandboxes/sb1/network", [](const test::Recorded& r) {
        Json net = Json::parse(r.Body)["network"];
        Json s = {{"id", "sb1"}, {"network", {{"mode", "allowlist"}}}};
        if (net.is_object()) s["network"]["egress_allow"] = net["egress_allow"];
        else s["network"]["mode"] = "none";
        return Reply::json(200, Json{{"data", s}}.dump());
    });
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "network", "sb1", "--allow", "a.org:443,b.org", "--allow", "10.0.0.0/8"}), 0);
    EXPECT_EQ(lastBody("PUT", "/sandboxes/sb1/network"),
              Json::parse(R"({"network":{"egress_allow":["a.org:443","b.org","10.0.0.0/8"]}})"));
    EXPECT_EQ(t.errText(), "Sandbox sb1: network a.org:443, b.org, 10.0.0.0/8.\n");
    EXPECT_EQ(t.outText(), "MODE        EGRESS ALLOWED\nallowlist   a.org:443, b.org, 10.0.0.0/8\n");

    t.clear();
    EXPECT_EQ(t.run({"sandbox", "network", "sb1", "--none"}), 0);
    EXPECT_EQ(lastBody("PUT", "/sandboxes/sb1/network"), Json::parse(R"({"network":"none"})"));
    EXPECT_EQ(t.errText(), "Sandbox sb1: network none.\n");

    t.clear();
    // Exit code 2 comes before any request, so the PUT count below stays at two.
    EXPECT_EQ(t.run({"sandbox", "network", "sb1", "--none", "--allow", "x"}), 2);
    EXPECT_NE(t.errText().find("give --allow or --none, not both"), std::string::npos);
    EXPECT_EQ(api.Count("PUT", "/sandboxes/sb1/network"), 2);
}

}  // namespace
}  // namespace zelk
