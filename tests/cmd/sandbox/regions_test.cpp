// Sandbox administration through Execute against the fake API: network, region settings,
// pools, quotas, usage and metrics, and the quantity parsers they share.
#include <gtest/gtest.h>

#include "cmd/sandbox/sandbox.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

namespace zelk {
namespace {

using test::Reply;

TEST(SandboxQuantities, ParseOnlyTheDecimalForms) {
    struct Case {
        std::string in;
        int64_t want;  // -1: refused
    };
    const Case cpu[] = {
        {"4000m", 4000}, {"+5m", 5}, {"16", 16000}, {"0.5", 500}, {"1e3", 1000000}, {"0.0004", 0},
        {"0.0005", 1}, {" 2 ", 2000}, {".5", 500}, {"9223372036854775807m", INT64_MAX},
        {"-1", -1}, {"-1m", -1}, {"0x10", -1}, {"inf", -1}, {"nan", -1}, {"1e400", -1},
        {"9223372036854775808m", -1}, {"1e16", -1}, {"", -1}, {"m", -1}, {"2 m", -1}, {"1.5m", -1}, {"+-5m", -1},
    };
    for (const auto& c : cpu) {
        if (c.want >= 0) {
            EXPECT_EQ(cmd::sbxParseMillicores(c.in), c.want) << c.in;
        } else {
            EXPECT_THROW(cmd::sbxParseMillicores(c.in), Error) << c.in;
        }
    }
    const Case mem[] = {
        {"512", 512}, {"1.5Gi", 1536}, {"1.1Gi", 1126}, {"32Gi", 32768}, {"1Ti", 1048576}, {"0.5", 1},
        {"0.4", 0}, {"64Mi", 64}, {"-1", -1}, {"0x10", -1}, {"inf", -1}, {"nan", -1}, {"1e400", -1},
        {"9223372036854775808", -1}, {"1G", -1}, {"2GB", -1}, {"1gi", -1}, {"Gi", -1},
    };
    for (const auto& c : mem) {
        if (c.want >= 0) {
            EXPECT_EQ(cmd::sbxParseMiB(c.in), c.want) << c.in;
        } else {
            EXPECT_THROW(cmd::sbxParseMiB(c.in), Error) << c.in;
        }
    }
    auto message = [](auto f, const std::string& in) {
        try {
            f(in);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(cmd::sbxParseMillicores, " -5m "),
              R"("-5m" is not a CPU quantity (cores such as 4, or millicores such as 4000m))");
    EXPECT_EQ(message(cmd::sbxParseMiB, "xGi"), R"("x" is not a memory quantity (MiB, or 512Mi, 16Gi))");
    EXPECT_EQ(message(cmd::sbxParseMiB, "2GB"), R"("2GB" is not a memory quantity (MiB, or 512Mi, 16Gi))");
}

TEST(SandboxQuantities, DurationTexts) {
    const std::pair<int64_t, std::string> cases[] = {
        {0, "-"},   {-5, "-"},      {45, "45s"},    {60, "1m"},        {90, "1m30s"},
        {600, "10m"}, {3600, "1h"}, {3660, "1h1m"}, {3601, "1h0m1s"}, {86400, "24h"},
    };
    for (const auto& [secs, want] : cases) EXPECT_EQ(cmd::sbxDuration(secs), want) << secs;
}

class SandboxAdminTest : public test::LoggedInTest {
protected:
    // The last body sent, its members compared in any order.
    nlohmann::json lastBody(const std::string& method, const std::string& path) {
        auto rs = api.Requests(method, path);
        return rs.empty() ? nlohmann::json() : nlohmann::json::parse(rs.back().Body);
    }
};

TEST_F(SandboxAdminTest, NetworkShowsReplacesAndRemoves) {
    api.On("GET", "/sandboxes/sb1", Reply::json(200, R"({"data":{"id":"sb1","status":"running"}})"));
    EXPECT_EQ(t.run({"sandbox", "network", "sb1"}), 0);
    EXPECT_EQ(t.outText(), "MODE   EGRESS ALLOWED\nnone   none\n");
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "network", "sb1", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(t.outText()), Json::object());
    EXPECT_EQ(api.Count("PUT", "/sandboxes/sb1/network"), 0);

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
    EXPECT_EQ(t.run({"sandbox", "network", "sb1", "--none", "--allow", "x"}), 2);
    EXPECT_NE(t.errText().find("give --allow or --none, not both"), std::string::npos);
    EXPECT_EQ(api.Count("PUT", "/sandboxes/sb1/network"), 2);
}

const char* kSandboxRegions = R"({"data":[{"enabled":true},
    {"region":{"id":"r1","name":"EU-1"},"enabled":true,"installed_classes":["kata","gvisor"],
     "allowed_classes":null,"effective_classes":["kata","gvisor"],"effective_default_class":"kata",
     "allow_runc":false,"default_ttl_seconds":900,"max_ttl_seconds":14400,"max_cpu_m":2000,
     "max_memory_mb":4096,"max_disk_mb":10240,"can_manage":true},
    {"region":{"id":"r2","name":"us-1"},"enabled":false,"installed_classes":["kata"],"allowed_classes":[],
     "effective_classes":[],"allow_runc":true,"default_ttl_seconds":0,"max_ttl_seconds":3660}]})";

TEST_F(SandboxAdminTest, RegionsListAndDetail) {
    api.On("GET", "/sandbox-regions", Reply::json(200, kSandboxRegions));
    EXPECT_EQ(t.run({"sandbox", "regions"}), 0);
    EXPECT_EQ(t.outText(),
              "REGION   ENABLED   CLASSES       DEFAULT   RUNC   TTL   MAX TTL   MAX CPU   MAX MEMORY   MAX DISK\n"
              "-        yes       -             -                -     -         0m        0 MiB        0 MiB\n"
              "EU-1     yes       kata,gvisor   kata             15m   4h        2000m     4096 MiB     10240 MiB\n"
              "us-1               -             -         yes    -     1h1m      0m        0 MiB        0 MiB\n");
    t.clear();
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
    EXPECT_NE(t.outText().find("allowed classes         none\n"), std::string::npos);
    // An id matches only exactly.
    for (const char* ref : {"R2", "eu-2"}) {
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "regions", "get", ref}), 4) << ref;
        EXPECT_NE(t.errText().find("no region \"" + std::string(ref) + "\" offers sandboxes"), std::string::npos);
    }
}

TEST_F(SandboxAdminTest, RegionsSetBuildsTheChangeInOrder) {
    api.On("GET", "/sandbox-regions", Reply::json(200, kSandboxRegions));
    api.On("PUT", "/sandbox-regions/r1", Reply::json(200, R"({"data":{"region":{"id":"r1","name":"EU-1"}}})"));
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
        int before = api.Count("PUT", "/sandbox-regions/r1");
        t.clear();
        int code = t.run(args);
        std::string label = ::testing::PrintToString(c.flags);
        if (c.refusal.empty()) {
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

TEST_F(SandboxAdminTest, RegionsSetForbiddenKeepsTheExitCode) {
    api.On("GET", "/sandbox-regions", Reply::json(200, kSandboxRegions));
    api.On("PUT", "/sandbox-regions/r1", Reply::json(403, R"({"message":"forbidden"})"));
    EXPECT_EQ(t.run({"sandbox", "regions", "set", "Eu-1", "--enable"}), 3);
    EXPECT_NE(t.errText().find("Error: you may not change the sandbox settings of EU-1: that needs sandboxes.manage on "
                               "a region your organization owns, platform regions are changed by platform "
                               "administrators (`zelk sandbox regions get EU-1` shows whether you can change it): "),
              std::string::npos)
        << t.errText();
    // A 403 that names the permission keeps the core's wording.
    api.On("PUT", "/sandbox-regions/r1",
           Reply::json(403, R"({"message":"forbidden","permissions":["sandboxes.manage"]})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "regions", "set", "eu-1", "--enable"}), 3);
    EXPECT_EQ(t.errText().find("you may not change"), std::string::npos);
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "regions", "set", "nowhere", "--enable"}), 4);
    EXPECT_EQ(api.Count("PUT", "/sandbox-regions/r1"), 2);
}

const char* kPool = R"({"id":"p1","region":{"id":"r1","name":"eu-1"},"runtime":"python","runtime_version":"3.12",
    "size":0,"is_enabled":true,"warm":2,"starting":1,"hits":7,"misses":3,
    "last_error":"line one\nline two of an error that goes on and on and on"})";

TEST_F(SandboxAdminTest, PoolsListCreateUpdateRemove) {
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
    EXPECT_EQ(t.run({"sandbox", "pools", "create", "--region", "eu-1", "--runtime", "python", "--memory", "1Gi"}), 0);
    EXPECT_EQ(lastBody("POST", "/sandbox-pools"),
              Json::parse(R"({"region":"eu-1","runtime":"python","size":1,"memory":"1Gi"})"));
    EXPECT_EQ(t.errText(), "Created pool p3 (1 sandboxes of python in -).\n");

    api.On("PUT", "/sandbox-pools/p1", Reply::json(200, std::string(R"({"data":)") + kPool + "}"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "pools", "update", "p1", "--size", "0"}), 0);
    EXPECT_EQ(lastBody("PUT", "/sandbox-pools/p1"), Json::parse(R"({"size":0})"));
    EXPECT_EQ(t.errText(), "");
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "pools", "update", "p1", "--disable"}), 0);
    EXPECT_EQ(lastBody("PUT", "/sandbox-pools/p1"), Json::parse(R"({"is_enabled":false})"));

    const std::pair<std::vector<std::string>, std::string> refusals[] = {
        {{"create", "--runtime", "python"}, "--region and --runtime are required"},
        {{"create", "--region", "eu-1", "--runtime", "python", "--size", "-1"}, "--size must not be negative"},
        {{"update", "p1"}, "give --size, --enable or --disable"},
        {{"update", "p1", "--enable", "--disable", "--size", "-1"}, "give --enable or --disable, not both"},
        {{"update", "p1", "--size", "-2"}, "--size must not be negative"},
    };
    int sent = static_cast<int>(api.Requests().size());
    for (const auto& [flags, refusal] : refusals) {
        std::vector<std::string> args = {"sandbox", "pools"};
        args.insert(args.end(), flags.begin(), flags.end());
        t.clear();
        EXPECT_EQ(t.run(args), 2) << refusal;
        EXPECT_EQ(t.errText().substr(0, t.errText().find('\n')), "Error: " + refusal);
    }
    EXPECT_EQ(static_cast<int>(api.Requests().size()), sent);

    api.On("DELETE", "/sandbox-pools/p1", Reply::text(204, ""));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "pools", "rm", "p1"}), 2);
    EXPECT_EQ(api.Count("DELETE", "/sandbox-pools/p1"), 0);
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "pools", "rm", "p1", "--yes", "-o", "yaml"}), 0);
    EXPECT_EQ(t.outText(), "deleted: true\nid: p1\n");
    EXPECT_EQ(t.errText(), "Removed pool p1.\n");
}

TEST_F(SandboxAdminTest, QuotasGetAndList) {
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
    EXPECT_EQ(Json::parse(t.outText())["tenant_id"], "7");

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
    api.On("PUT", "/sandbox-quotas/*", Reply::json(200, R"({"data":{"limits":{}}})"));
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
         R"(--max-memory: "1e400" is not a memory quantity (MiB, or 512Mi, 16Gi))"},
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
            ASSERT_EQ(code, 0) << label << t.errText();
            auto r = api.Last();
            EXPECT_EQ(r.Path, c.path) << label;
            EXPECT_EQ(nlohmann::json::parse(r.Body), nlohmann::json::parse(c.body)) << label;
        } else {
            EXPECT_EQ(code, 2) << label;
            EXPECT_EQ(t.errText().substr(0, t.errText().find('\n')), "Error: " + c.refusal) << label;
            EXPECT_EQ(api.Requests().size(), before) << label;
        }
    }
}

TEST_F(SandboxAdminTest, QuotasReset) {
    api.On("DELETE", "/sandbox-quotas/default", Reply::text(204, ""));
    EXPECT_EQ(t.run({"sandbox", "quotas", "reset", "default"}), 2);
    EXPECT_EQ(api.Count("DELETE", "/sandbox-quotas/default"), 0);
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "quotas", "reset", "default", "--yes", "-o", "json"}), 0);
    EXPECT_EQ(api.Count("DELETE", "/sandbox-quotas/default"), 1);
    EXPECT_EQ(Json::parse(t.outText()), Json::parse(R"({"tenant":"default","reset":true})"));
    EXPECT_EQ(t.errText(), "The limits of default are the defaults again.\n");
}

TEST_F(SandboxAdminTest, UsageChecksDatesAndTotals) {
    for (const char* bad : {"2026-02-30", "2026-2-1", "2026-13-01", "26-02-01"}) {
        t.clear();
        EXPECT_EQ(t.run({"sandbox", "usage", "--from", bad}), 2) << bad;
        EXPECT_NE(t.errText().find("--from and --to are dates such as 2026-10-01"), std::string::npos);
    }
    EXPECT_EQ(api.Requests().size(), 0u);
    api.On("GET", "/sandbox-usage",
           Reply::json(200, R"({"data":[{"record_date":"2026-02-01","region_id":"r1","sandbox_count":3,
               "sandbox_seconds":5400,"cpu_mc_ms":7200000000,"memory_mib_ms":3686400000},
               {"record_date":"2026-02-02","sandbox_count":1,"sandbox_seconds":1800}]})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "usage", "--from", "2024-02-29"}), 0);
    auto r = api.Last();
    EXPECT_EQ(r.Params("from"), std::vector<std::string>{"2024-02-29"});
    EXPECT_TRUE(r.Params("to").empty());
    EXPECT_EQ(t.outText(),
              "DATE         REGION   SANDBOXES   TIME   CPU CORE-HOURS   MEMORY GIB-HOURS\n"
              "2026-02-01   r1       3           1h     2.00             1.00\n"
              "2026-02-02   -        1           30m    0.00             0.00\n"
              "Total: 2h, 2.00 CPU core-hours, 1.00 memory GiB-hours\n");
}

TEST_F(SandboxAdminTest, MetricsLinesAndPrometheus) {
    api.On("GET", "/sandbox-metrics",
           Reply::json(200, R"({"data":{"window":"24h","active":4,"warm":2,"pool":{"hits":7,"misses":1,"hit_rate":0.875},
               "starts":{"pool_hit":7,"cold":1},"start_time":{"pool_hit":{"count":2,"sum_ms":301},"cold":{"count":0,"sum_ms":9}}}})"));
    EXPECT_EQ(t.run({"sandbox", "metrics"}), 0);
    EXPECT_EQ(t.outText(),
              "Window:               24h\n"
              "Active sandboxes:     4\n"
              "Warm sandboxes:       2\n"
              "Warm pool:            7 hits, 1 misses, hit rate 87.5 %\n"
              "Starts from a pool:   7, 150 ms on average\n"
              "Cold starts:          1, 0 ms on average\n");
    auto r = api.Last();
    EXPECT_EQ(r.Params("window"), std::vector<std::string>{"24h"});
    EXPECT_TRUE(r.Params("region").empty());
    EXPECT_TRUE(r.Params("all_tenants").empty());

    api.On("GET", "/knative-regions", Reply::json(200, R"({"data":[{"id":"r9","name":"eu-1"}]})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "metrics", "--window", "", "--region", "eu-1", "--all-organizations"}), 0);
    r = api.Last();
    EXPECT_TRUE(r.Params("window").empty());
    EXPECT_EQ(r.Params("region"), std::vector<std::string>{"r9"});
    EXPECT_EQ(r.Params("all_tenants"), std::vector<std::string>{"1"});

    // Bytes a text reader could change: no final line end, a carriage return, a NUL.
    const std::string prom = std::string("# HELP zelk_sandbox_active x\r\nzelk_sandbox_active 4\n\0tail", 55);
    api.On("GET", "/sandbox-metrics/prometheus", Reply::text(200, prom, "text/plain; version=0.0.4"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "metrics", "--prometheus", "--region", ""}), 0);
    EXPECT_EQ(t.outText(), prom);
    EXPECT_EQ(t.errText(), "");
    EXPECT_EQ(api.Last().Header("Accept"), "text/plain");

    size_t sent = api.Requests().size();
    const std::pair<std::vector<std::string>, std::string> refusals[] = {
        {{"--prometheus", "-o", "json", "--window", "7d"}, "--prometheus prints the Prometheus text format; leave out -o"},
        {{"--prometheus", "--window", "24h"}, "--prometheus takes no --window, --region or --all-organizations"},
        {{"--prometheus", "--all-organizations"}, "--prometheus takes no --window, --region or --all-organizations"},
        {{"--window", "2d"}, "--window must be 1h, 24h, 7d or 30d"},
        {{"--window", "24H"}, "--window must be 1h, 24h, 7d or 30d"},
    };
    for (const auto& [flags, refusal] : refusals) {
        std::vector<std::string> args = {"sandbox", "metrics"};
        args.insert(args.end(), flags.begin(), flags.end());
        t.clear();
        EXPECT_EQ(t.run(args), 2) << refusal;
        EXPECT_EQ(t.errText().substr(0, t.errText().find('\n')), "Error: " + refusal);
    }
    EXPECT_EQ(api.Requests().size(), sent);

    api.On("GET", "/sandbox-metrics/prometheus", Reply::json(403, R"({"message":"denied"})"));
    t.clear();
    EXPECT_EQ(t.run({"sandbox", "metrics", "--prometheus"}), 3);
    EXPECT_EQ(t.outText(), "");
}

}  // namespace
}  // namespace zelk
