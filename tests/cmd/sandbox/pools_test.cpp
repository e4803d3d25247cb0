// `sandbox pools` through Execute against the fake API.
#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "cmd/sandbox/sandbox_fixtures.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;
using test::SandboxAdminTest;

// Exercises the pool commands in one run: list, create, update, refused flag combinations, then
// removal. This pool is both a row of the list and the reply to the updates. Its zero size,
// enabled flag and two-line error each reach a different cell rule. Later steps add routes to the
// same fake API, so request counts are taken relative to what was sent before.
const char* kPool = R"({"id":"p1","region":{"id":"r1","name":"eu-1"},"runtime":"python","runtime_version":"3.12",
    "size":0,"is_enabled":true,"warm":2,"starting":1,"hits":7,"misses":3,
    "last_error":"line one\nline two of an error that goes on and on and on"})";

TEST_F(SandboxAdminTest, PoolsListCreateUpdateRemove) {
    // The second pool leaves out most members: region and class become a dash, the counters 0, and
    // the enabled cell stays blank. The first pool's error has its line break turned into a space
    // and is cut to 40 characters, 39 of text plus the ellipsis.
    api.On("GET", "/sandbox-pools",
           Reply::json(200, std::string(R"({"data":[)") + kPool + R"(,{"id":"p2","runtime":"node","size":1}]})"));
    EXPECT_EQ(t.run({"sandbox", "pools"}), 0);
    EXPECT_EQ(t.outText(),
              "ID   REGION   RUNTIME       CLASS   SIZE   WARM   STARTING   HITS   MISSES   ENABLED   ERROR\n"
              "p1   eu-1     python 3.12   -       0      2      1          7      3        yes       "
              "line one line two of an error that goes…\n"
              "p2   -        node          -       1      0      0          0      0                  -\n");

    api.On("POST", "/sandbox-pools",
           Reply::json(201, R"({"data":{"id":"p3","runtime":"python","size":1}})"));
    t.clear();
    // No size is given, yet the body below must carry size 1.
    EXPECT_EQ(t.run({"sandbox", "pools", "create", "--region", "eu-1", "--runtime", "python", "--memory", "1Gi"}), 0);
    EXPECT_EQ(lastBody("POST", "/sandbox-pools"),
              Json::parse(R"({"region":"eu-1","runtime":"python","size":1,"memory":"1Gi"})"));
    // The reply names no region, hence the dash in the message.
    EXPECT_EQ(t.errText(), "Created pool p3 (1 sandboxes of python in -).\n");

    api.On("PUT", "/sandbox-pools/p1", Reply::json(200, std::string(R"({"data":)") + kPool + "}"));
    t.clear();
    // An explicit 0 is a real change and must be sent, not taken for a missing flag.
    EXPECT_EQ(t.run({"sandbox", "pools", "update", "p1", "--size", "0"}), 0);
    EXPECT_EQ(lastBody("PUT", "/sandbox-pools/p1"), Json::parse(R"({"size":0})"));
    EXPECT_EQ(t.errText(), "");
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "pools", "update", "p1", "--disable"}), 0);
    EXPECT_EQ(lastBody("PUT", "/sandbox-pools/p1"), Json::parse(R"({"is_enabled":false})"));

    // The fourth entry breaks two rules at once and pins which is reported: the enable and disable
    // conflict comes before the negative size.
    const std::pair<std::vector<std::string>, std::string> refusals[] = {
        {{"create", "--runtime", "python"}, "--region and --runtime are required"},
        {{"create", "--region", "eu-1", "--runtime", "python", "--size", "-1"}, "--size must not be negative"},
        {{"update", "p1"}, "give --size, --enable or --disable"},
        {{"update", "p1", "--enable", "--disable", "--size", "-1"}, "give --enable or --disable, not both"},
        {{"update", "p1", "--size", "-2"}, "--size must not be negative"},
    };
    // Counting requests on every route shows that a refusal sends nothing at all, not even a
    // lookup.
    int sent = static_cast<int>(api.Requests().size());
    for (const auto& [flags, refusal] : refusals) {
        std::vector<std::string> args = {"sandbox", "pools"};
        args.insert(args.end(), flags.begin(), flags.end());
        t.clear();
        EXPECT_EQ(t.run(args), 2) << refusal;
        EXPECT_EQ(t.errText().substr(0, t.errText().find('\n')), "Error: " + refusal);
    }
    EXPECT_EQ(static_cast<int>(api.Requests().size()), sent);

    // The route exists before the unconfirmed removal, so the zero count below means that the
    // command held back without --yes.
    api.On("DELETE", "/sandbox-pools/p1", Reply::text(204, ""));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "pools", "rm", "p1"}), 2);
    EXPECT_EQ(api.Count("DELETE", "/sandbox-pools/p1"), 0);
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "pools", "rm", "p1", "--yes", "-o", "yaml"}), 0);
    EXPECT_EQ(t.outText(), "deleted: true\nid: p1\n");
    EXPECT_EQ(t.errText(), "Removed pool p1.\n");
}

}  // namespace
}  // namespace zelk
