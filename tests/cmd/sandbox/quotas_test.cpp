// `sandbox quotas` through Execute against the fake API.
#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "cmd/sandbox/sandbox_fixtures.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;
using test::SandboxAdminTest;

// Covers reading, changing and resetting sandbox limits. Reads turn limits and usage into table
// cells, changes turn flags into a JSON body and a path, and a reset needs confirmation. Each test
// starts with a fresh fixture and registers its own routes. The change test is table-driven: a
// case either sends one expected request or is refused before anything is sent.
TEST_F(SandboxAdminTest, QuotasGetAndList) {
    // Both 0 and -1 must print as unlimited, and null classes as every class of the region.
    // Without a usage member the used column shows dashes.
    api.On("GET", "/sandbox-quotas",
           Reply::json(200, R"({"data":{"tenant_id":7,"limits":{"max_concurrent":5,"max_cpu_m":16000,
               "max_memory_mb":0,"max_sandbox_seconds_month":-1,"max_pool_size":2,"allowed_classes":null}}})"));
    EXPECT_EQ(t.run({"sandbox", "quotas"}), 0);
    EXPECT_EQ(t.outText(),
              "LIMIT                     USED   MAXIMUM\n"
              "concurrent sandboxes      -      5\n"
              "CPU                       -      16000 m\n"
              "memory                    -      unlimited\n"
              "sandbox time this month   -      unlimited\n"
              "warm pool sandboxes       -      2\n"
              "sandbox classes           -      every class of the region\n");
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "quotas", "get", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText())["usage"], Json());
    // The server sends the id as the number 7, and the output must hold it as a string.
    EXPECT_EQ(Json::parse(t.outText())["tenant_id"], "7");

    // The entry with a null tenant is the row of defaults. Here, unlike in the single view,
    // missing usage counts as 0, giving 0/10 for ten concurrent sandboxes. A missing limit reads
    // as unlimited, so 512 MB used prints 512/unlimited.
    api.On("GET", "/sandbox-quotas/tenants",
           Reply::json(200, R"({"data":[{"tenant":null,"limits":{"max_concurrent":10},"custom":false},
               {"tenant":{"id":7,"name":"Acme","slug":"acme"},"custom":true,
                "limits":{"max_cpu_m":4000,"allowed_classes":["kata","gvisor"]},
                "usage":{"concurrent":1,"cpu_m":500,"memory_mb":512,"sandbox_seconds_month":60,"pool_size":0}}]})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "quotas", "ls"}), 0);
    EXPECT_EQ(t.outText(),
              "ORGANIZATION   ID        OWN   CONCURRENT    CPU           MEMORY          TIME/MONTH     "
              "POOLS         CLASSES\n"
              "(defaults)     default         0/10          0/unlimited   0/unlimited     0/unlimited    "
              "0/unlimited   all\n"
              "Acme           7         yes   1/unlimited   500/4000      512/unlimited   60/unlimited   "
              "0/unlimited   kata,gvisor\n");
}

TEST_F(SandboxAdminTest, QuotasSetBuildsTheChangeInOrder) {
    // The wildcard answers for whichever organization a case names; the loop compares the actual
    // path, such as org%201 for "org 1".
    api.On("PUT", "/sandbox-quotas/*", Reply::json(200, R"({"data":{"limits":{}}})"));
    // An empty refusal marks a case that must succeed; path and body are read just for those. Half
    // a core becomes 500 millicores, 1.5Gi becomes 1536 MiB, and 1ms is rounded up to a whole
    // second. Unsetting a limit sends null and wins over a new value for the same limit. A comma
    // in a class flag does not split it. The last case has two errors, and the negative number is
    // reported first.
    struct Case {
        std::vector<std::string> args;
        std::string path, body, refusal;
    } cases[] = {
        {{"--max-concurrent", "0"}, "/sandbox-quotas/default", R"({"max_concurrent":0})", ""},
        {{"--max-cpu", "0.5", "--max-memory", "1.5Gi"}, "/sandbox-quotas/default",
         R"({"max_cpu_m":500,"max_memory_mb":1536})", ""},
        {{"org 1", "--max-time", "1ms", "--max-pool-size", "3"}, "/sandbox-quotas/org%201",
         R"({"max_sandbox_seconds_month":1,"max_pool_size":3})", ""},
        {{"--max-time", "90m"}, "/sandbox-quotas/default", R"({"max_sandbox_seconds_month":5400})", ""},
        {{"--unset", "CPU"}, "/sandbox-quotas/default", R"({"max_cpu_m":null})", ""},
        {{"--max-concurrent", "5", "--unset", "concurrent"}, "/sandbox-quotas/default", R"({"max_concurrent":null})",
         ""},
        {{"--allowed-class", "kata,gvisor"}, "/sandbox-quotas/default", R"({"allowed_classes":["kata,gvisor"]})", ""},
        {{"--all-classes"}, "/sandbox-quotas/default", R"({"allowed_classes":null})", ""},
        {{"--unset", "classes"}, "/sandbox-quotas/default", R"({"allowed_classes":null})", ""},
        {{}, "", "", "give at least one limit to change"},
        {{"--max-cpu", ""}, "", "",
         R"(--max-cpu: "" is not a CPU quantity (cores such as 4, or millicores such as 4000m))"},
        {{"--max-memory", "1e400"}, "", "",
         R"(--max-memory: "1e400" is out of range (at most 9223372036854775807 MiB))"},
        {{"--max-memory", "9223372036854775807Mi"}, "", "",
         R"(--max-memory: "9223372036854775807Mi" is out of range (at most 9223372036854775807 MiB))"},
        {{"--max-time", "-1s"}, "", "", "--max-time must not be negative"},
        {{"--max-pool-size", "-1"}, "", "", "--max-pool-size must not be negative"},
        {{"--allowed-class", "kata", "--all-classes"}, "", "", "give --allowed-class or --all-classes, not both"},
        {{"--unset", " cpu"}, "", "", R"(--unset takes concurrent, cpu, memory, time, pool-size or classes, not " cpu")"},
        {{"--max-concurrent", "-1", "--unset", "nope"}, "", "", "--max-concurrent must not be negative"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"sandbox", "quotas", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        size_t before = api.Requests().size();
        t.clear();
        int code = t.run(args);
        std::string label = ::testing::PrintToString(c.args);
        if (c.refusal.empty()) {
            // A failure has to stop the test here, since the last recorded request would then
            // belong to an earlier case.
            ASSERT_EQ(code, 0) << label << t.errText();
            auto r = api.Last();
            EXPECT_EQ(r.Path, c.path) << label;
            // Parsed objects are compared, so spacing and member order do not matter.
            EXPECT_EQ(nlohmann::json::parse(r.Body), nlohmann::json::parse(c.body)) << label;
        } else {
            EXPECT_EQ(code, 2) << label;
            // Just the first line of the error text is compared; what follows it is left open.
            EXPECT_EQ(t.errText().substr(0, t.errText().find('\n')), "Error: " + c.refusal) << label;
            EXPECT_EQ(api.Requests().size(), before) << label;
        }
    }
}

TEST_F(SandboxAdminTest, QuotasReset) {
    api.On("DELETE", "/sandbox-quotas/default", Reply::text(204, ""));
    // Without --yes the reset ends with code 2, and the registered route must stay untouched.
    EXPECT_EQ(t.run({"sandbox", "quotas", "reset", "default"}), 2);
    EXPECT_EQ(api.Count("DELETE", "/sandbox-quotas/default"), 0);
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "quotas", "reset", "default", "--yes", "-o", "json"}), 0);
    EXPECT_EQ(api.Count("DELETE", "/sandbox-quotas/default"), 1);
    EXPECT_EQ(Json::parse(t.outText()), Json::parse(R"({"tenant":"default","reset":true})"));
    EXPECT_EQ(t.errText(), "The limits of default are the defaults again.\n");
}

}  // namespace
}  // namespace zelk
