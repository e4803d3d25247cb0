// `sandbox regions` through Execute against the fake API.
#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "cmd/sandbox/sandbox_fixtures.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;
using test::SandboxAdminTest;

// Checks how region settings are listed, shown, changed and refused, with one canned list behind
// the three tests. The list is also the lookup table: a region given by name is found there, and
// its id goes into the path of the change. Its entries differ on purpose, one nearly empty, one
// full, and one disabled with an empty class list. The change test runs a table of flags against
// either an expected body or a usage error.
const char* kSandboxRegions = R"({"data":[{"enabled":true},
    {"region":{"id":"r1","name":"EU-1"},"enabled":true,"installed_classes":["kata","gvisor"],
     "allowed_classes":null,"effective_classes":["kata","gvisor"],"effective_default_class":"kata",
     "allow_runc":false,"default_ttl_seconds":900,"max_ttl_seconds":14400,"max_cpu_m":2000,
     "max_memory_mb":4096,"max_disk_mb":10240,"can_manage":true},
    {"region":{"id":"r2","name":"us-1"},"enabled":false,"installed_classes":["kata"],"allowed_classes":[],
     "effective_classes":[],"allow_runc":true,"default_ttl_seconds":0,"max_ttl_seconds":3660}]})";

TEST_F(SandboxAdminTest, RegionsListAndDetail) {
    // The entry without a region still gets a row, with a dash for its name and zeros for its
    // sizes. Seconds print as durations: 900 is 15m, 14400 is 4h and 3660 is 1h1m, while 0 is a
    // dash.
    api.On("GET", "/sandbox-regions", Reply::json(200, kSandboxRegions));
    EXPECT_EQ(t.run({"sandbox", "regions"}), 0);
    EXPECT_EQ(t.outText(),
              "REGION   ENABLED   CLASSES       DEFAULT   RUNC   TTL   MAX TTL   MAX CPU   MAX MEMORY   MAX DISK\n"
              "-        yes       -             -                -     -         0m        0 MiB        0 MiB\n"
              "EU-1     yes       kata,gvisor   kata             15m   4h        2000m     4096 MiB     10240 MiB\n"
              "us-1               -             -         yes    -     1h1m      0m        0 MiB        0 MiB\n");
    t.clear();
    // The name matches although its case differs from the EU-1 in the list. The reply has no
    // default class of its own, so that row shows a dash, while the effective default is a
    // separate row.
    EXPECT_EQ(t.run({"sandbox", "regions", "get", "eu-1"}), 0);
    EXPECT_EQ(t.outText(),
              "SETTING                 VALUE\n"
              "region                  EU-1\n"
              "enabled                 yes\n"
              "installed classes       kata,gvisor\n"
              "allowed classes         every installed class\n"
              "classes you get         kata,gvisor\n"
              "default class           -\n"
              "default class you get   kata\n"
              "runc allowed            no\n"
              "default TTL             15m\n"
              "maximum TTL             4h\n"
              "maximum CPU             2000m\n"
              "maximum memory          4096 MiB\n"
              "maximum disk            10240 MiB\n"
              "you can change it       yes\n");
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "regions", "get", "r2"}), 0);
    // An empty list of allowed classes means none, as opposed to null, which reads as every
    // installed class.
    EXPECT_NE(t.outText().find("allowed classes         none\n"), std::string::npos);
    // An id matches only exactly.
    for (const char* ref : {"R2", "eu-2"}) {
        t.clear();
        // R2 differs from an existing id by case alone and still ends with code 4, like a name
        // that is not there.
        EXPECT_EQ(t.run({"sandbox", "regions", "get", ref}), 4) << ref;
        EXPECT_NE(t.errText().find("no region \"" + std::string(ref) + "\" offers sandboxes"), std::string::npos);
    }
}

TEST_F(SandboxAdminTest, RegionsSetBuildsTheChangeInOrder) {
    // The change needs this list first: it turns eu-1 into the id r1 that the PUT path uses.
    api.On("GET", "/sandbox-regions", Reply::json(200, kSandboxRegions));
    api.On("PUT", "/sandbox-regions/r1", Reply::json(200, R"({"data":{"region":{"id":"r1","name":"EU-1"}}})"));
    // Sizes are converted before sending: 2 cores become 2000 millicores, 4Gi becomes 4096 MiB,
    // and a bare 10240 is already MiB. The 9500ms default is sent as 10 seconds and so meets the
    // minimum that 9s misses. Turning off --enable counts as no change, whereas --allow-runc=false
    // is sent as false. Names after --unset ignore case, but the error quotes them as typed.
    // Unsetting a setting that already has a change is refused, even when that change is another
    // unset.
    struct Case {
        std::vector<std::string> flags;
        std::string body;     // the change sent, or empty
        std::string refusal;  // the usage error, or empty
    } cases[] = {
        {{"--enable", "--allow-runc=false"}, R"({"enabled":true,"allow_runc":false})", ""},
        {{"--disable", "--allow-runc"}, R"({"enabled":false,"allow_runc":true})", ""},
        {{"--allowed-class", "kata,fc", "--allowed-class", "gvisor", "--default-class", "gvisor"},
         R"({"allowed_classes":["kata,fc","gvisor"],"default_class":"gvisor"})", ""},
        {{"--default-ttl", "9500ms", "--max-ttl", "4h"}, R"({"default_ttl_seconds":10,"max_ttl_seconds":14400})", ""},
        {{"--max-cpu", "2", "--max-memory", "4Gi", "--max-disk", "10240"},
         R"({"max_cpu_m":2000,"max_memory_mb":4096,"max_disk_mb":10240})", ""},
        {{"--unset", "MAX-TTL", "--all-classes"}, R"({"max_ttl_seconds":null,"allowed_classes":null})", ""},
        {{"--unset", "default-class"}, R"({"default_class":null})", ""},
        {{}, "", "give at least one setting to change"},
        {{"--enable=false"}, "", "give at least one setting to change"},
        {{"--enable", "--disable"}, "", "give --enable or --disable, not both"},
        {{"--allowed-class", "kata", "--all-classes"}, "", "give --allowed-class or --all-classes, not both"},
        {{"--default-class", ""}, "", "--default-class needs a class (--unset default-class puts the default back)"},
        {{"--default-ttl", "9s"}, "", "--default-ttl must be at least 10s"},
        {{"--max-ttl", "59s"}, "", "--max-ttl must be at least 60s"},
        {{"--max-cpu", "0x10"}, "",
         R"(--max-cpu: "0x10" is not a CPU quantity (cores such as 4, or millicores such as 4000m))"},
        {{"--max-disk", "1G"}, "", R"(--max-disk: "1G" is not a memory quantity (MiB, or 512Mi, 16Gi))"},
        {{"--unset", "ttl"}, "",
         R"(--unset takes classes, default-class, default-ttl, max-ttl, max-cpu, max-memory or max-disk, not "ttl")"},
        {{"--max-ttl", "1h", "--unset", "max-ttl"}, "", "--unset max-ttl and a new value for it cannot be combined"},
        {{"--all-classes", "--unset", "Classes"}, "", "--unset Classes and a new value for it cannot be combined"},
        {{"--unset", "max-ttl", "--unset", "MAX-TTL"}, "", "--unset MAX-TTL and a new value for it cannot be combined"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"sandbox", "regions", "set", "eu-1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // Just the PUTs are counted, so a region lookup before the refusal would not fail the
        // case.
        int before = api.Count("PUT", "/sandbox-regions/r1");
        t.clear();
        int code = t.run(args);
        std::string label = ::testing::PrintToString(c.flags);
        if (c.refusal.empty()) {
            // Going on after a failure would compare the body left by an earlier case.
            ASSERT_EQ(code, 0) << label << t.errText();
            EXPECT_EQ(lastBody("PUT", "/sandbox-regions/r1"), nlohmann::json::parse(c.body)) << label;
            EXPECT_EQ(t.errText(), "Updated the sandbox settings of EU-1.\n") << label;
        } else {
            EXPECT_EQ(code, 2) << label;
            EXPECT_EQ(t.errText().substr(0, t.errText().find('\n')), "Error: " + c.refusal) << label;
            EXPECT_EQ(api.Count("PUT", "/sandbox-regions/r1"), before) << label;
        }
    }
}

// A forbidden change must end with code 3 whichever way the error is worded. The command's own
// explanation appears when the reply names no permission, and gives way when it does.
TEST_F(SandboxAdminTest, RegionsSetForbiddenKeepsTheExitCode) {
    api.On("GET", "/sandbox-regions", Reply::json(200, kSandboxRegions));
    api.On("PUT", "/sandbox-regions/r1", Reply::json(403, R"({"message":"forbidden"})"));
    EXPECT_EQ(t.run({"sandbox", "regions", "set", "Eu-1", "--enable"}), 3);
    // The text is searched for rather than compared whole, because more follows its final colon.
    EXPECT_NE(t.errText().find("Error: you may not change the sandbox settings of EU-1: that needs sandboxes.manage on "
                               "a region your organization owns, platform regions are changed by platform "
                               "administrators (`zelk sandbox regions get EU-1` shows whether you can change it): "),
              std::string::npos)
        << t.errText();
    // A 403 that names the permission keeps the core's wording.
    api.On("PUT", "/sandbox-regions/r1",
           Reply::json(403, R"({"message":"forbidden","permissions":["sandboxes.manage"]})"));
    // Clearing matters here: the explanation from the first attempt would otherwise still be in
    // the error text that is searched below.
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "regions", "set", "eu-1", "--enable"}), 3);
    EXPECT_EQ(t.errText().find("you may not change"), std::string::npos);
    t.clear();
    // An unknown region fails at the lookup with code 4, so the count below holds just the two
    // forbidden attempts.
    EXPECT_EQ(t.run({"sandbox", "regions", "set", "nowhere", "--enable"}), 4);
    EXPECT_EQ(api.Count("PUT", "/sandbox-regions/r1"), 2);
}

}  // namespace
}  // namespace zelk
