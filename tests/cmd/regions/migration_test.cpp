// zelk regions function-tls, migration, skupper, capacity and demo end to end against the fake
// API.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_replies.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;

namespace {

Reply migration(const std::string& status, const std::string& extra = "") {
    return Reply::json(200, R"({"migration_status":")" + status + R"(","current_ip":"203.0.113.9")" + extra + "}");
}

class RegionExtrasCmd : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/knative-regions",
               Reply::json(200, R"({"data":[{"id":"r1","name":"eu-1","is_active":true}]})"));
        api.On("GET", "/knative-regions/r1", regionReply(""));
        api.On("PUT", "/knative-regions/r1/function-tls", Reply::json(200, R"({"message":"certificate set"})"));
        dir.write("tls.crt", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
        dir.write("tls.key", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIE\n-----END ENCRYPTED PRIVATE KEY-----\n");
        dir.write("pub.pem", "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n");
    }
};

}  // namespace

TEST_F(RegionExtrasCmd, FunctionTLS) {
    EXPECT_EQ(t.run({"regions", "function-tls"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "Region:    eu-1\nMode:      not set (the region's default certificate)\nExpires:   -\n");
    api.On("GET", "/knative-regions/r1",
           regionReply(R"(,"function_tls_mode":"custom","function_tls_expires_at":"2027-01-01","dns_instruction":{"wildcard":"*.eu-1.example"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "function-tls", "get", "eu-1"}), 0);
    EXPECT_EQ(t.outText(), "Region:    eu-1\nMode:      custom\nExpires:   2027-01-01\nDomains:   *.eu-1.example\n");

    const std::string crt = dir.file("tls.crt"), key = dir.file("tls.key"), pub = dir.file("pub.pem");
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--mode", "custom", "--cert", crt}, "--mode custom needs --cert and --key"},
        {{"--mode", "custom", "--cert", "-", "--key", "-"}, "only one of --cert, --key can read stdin (-)"},
        {{"--mode", "custom", "--cert", key, "--key", crt}, key + " is not a PEM certificate"},
        {{"--mode", "custom", "--cert", crt, "--key", pub}, pub + " is not a PEM private key"},
        {{"--mode", "console", "--key", key}, "--cert and --key apply to --mode custom"},
        {{"--mode", "Custom"}, "--mode must be console or custom"},
    };
    int lookups = api.Count("GET", "/knative-regions");
    for (const auto& [flags, message] : refused) {
        std::vector<std::string> args = {"regions", "function-tls", "set", "eu-1"};
        args.insert(args.end(), flags.begin(), flags.end());
        t.clear();
        EXPECT_EQ(t.run(args), 2) << message;
        EXPECT_EQ(t.errText(), "Error: " + message + "\n");
    }
    EXPECT_EQ(api.Count("GET", "/knative-regions"), lookups);
    t.clear();
    EXPECT_EQ(t.run({"regions", "function-tls", "set", "eu-1", "--mode", "custom", "--cert", dir.file("gone"), "--key", key}), 1);

    // The key goes to the server untouched and never to the output.
    t.clear();
    t.setInput("-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIE\n-----END ENCRYPTED PRIVATE KEY-----\n");
    EXPECT_EQ(t.run({"regions", "function-tls", "set", "eu-1", "--mode", "custom", "--cert", crt, "--key", "-",
                     "-o", "json"}),
              0)
        << t.errText();
    EXPECT_EQ(J(api.Last().Body)["privateKey"], "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIE\n-----END ENCRYPTED PRIVATE KEY-----\n");
    EXPECT_EQ(t.outText().find("MIIE"), std::string::npos);
    EXPECT_EQ(t.errText(), "certificate set\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "function-tls", "set", "eu-1", "--mode", "console", "--replace-existing"}), 0);
    EXPECT_EQ(api.Last().Body, R"({"mode":"console","replace_existing":true})");
    EXPECT_EQ(t.outText(), "Region:   eu-1\n");

    api.On("DELETE", "/knative-regions/r1/function-tls", Reply::json(200, R"({"message":"removed"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "function-tls", "off", "eu-1", "--yes"}), 0);
    EXPECT_EQ(api.Last().Method, "DELETE");
    EXPECT_EQ(t.errText(), "removed\n");
}

TEST_F(RegionExtrasCmd, MigrationViewsAndSteps) {
    api.On("GET", "/knative-regions/r1/migration-status", Reply::json(200, "{}"));
    EXPECT_EQ(t.run({"regions", "migration"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "Region:       eu-1\nStatus:       no migration\nStarted:      -\nOld IP:       -\nCurrent IP:   -\n");

    api.On("GET", "/knative-regions/r1/migration-status", Reply::json(200, R"({"migration_status":"dns_check","current_ip":" ",
        "projects":[{"project":"shop","environment":"staging","organization":"acme","outcome":"deployed","version":7,"deployment_status":"active"},
                    {"project":"blog","outcome":"skipped","version":0,"message":"no version"}]})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "migrate", "get", "eu-1"}), 0);
    EXPECT_EQ(t.outText(),
              "Region:       eu-1\nStatus:       dns_check\nStarted:      -\nOld IP:       -\nCurrent IP:   -\n"
              "\n"
              "PROJECT          ORGANIZATION   OUTCOME    VERSION   DEPLOYMENT   MESSAGE\n"
              "shop (staging)   acme           deployed   v7        active       -\n"
              "blog             -              skipped    -         -            no version\n"
              "Point the region's DNS at -, then: zelk regions migration complete eu-1 (or rollback).\n");

    // complete and rollback: the message on standard error; JSON gets it with the region.
    api.On("POST", "/knative-regions/r1/complete-migration", Reply::json(200, ""));
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "complete", "eu-1"}), 0);
    EXPECT_EQ(t.errText(), "\n");
    EXPECT_EQ(t.outText(), "");
    api.On("POST", "/knative-regions/r1/rollback-migration", Reply::json(200, R"({"message":"rolling back"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "rollback", "eu-1", "-y", "-o", "json"}), 0);
    EXPECT_EQ(J(t.outText()), J(R"({"region":"eu-1","message":"rolling back"})"));
    api.On("POST", "/knative-regions/r1/complete-domain-migration", Reply::json(200, R"({"message":"domain moved"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "complete", "eu-1", "--domain"}), 0);
    EXPECT_EQ(t.errText(), "domain moved\n");
    EXPECT_EQ(t.outText(), "Region:   eu-1\n");
}

TEST_F(RegionExtrasCmd, MigrationStartAndWait) {
    dir.write("new.yaml", "apiVersion: v1\n");
    const std::string kc = dir.file("new.yaml");
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "start", "eu-1"}), 2);
    EXPECT_EQ(t.errText(), "Error: --kubeconfig FILE (or - for stdin) is required\n");
    EXPECT_TRUE(api.Requests().empty());

    api.On("POST", "/knative-regions/r1/migrate", Reply::json(200, R"({"message":"migration started"})"));
    // Settled at once: no progress line.
    api.On("GET", "/knative-regions/r1/migration-status", migration("dns_check"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "start", "eu-1", "--kubeconfig", kc, "--yes", "--wait"}), 0) << t.errText();
    EXPECT_EQ(api.Requests("POST", "/knative-regions/r1/migrate")[0].Body, R"({"kubeconfig":"apiVersion: v1\n"})");
    EXPECT_EQ(t.errText(), "migration started\n");
    EXPECT_NE(t.outText().find("Point the region's DNS at 203.0.113.9"), std::string::npos);

    // Progress once per state, then failed: the state with the rollback note, then exit 6.
    api.OnSeq("GET", "/knative-regions/r1/migration-status",
              {migration("pending"), migration("in_progress"), migration("in_progress"), migration("failed")});
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "start", "eu-1", "--kubeconfig", kc, "--yes", "--wait",
                     "--data-location", "eu"}),
              6);
    EXPECT_EQ(J(api.Requests("POST", "/knative-regions/r1/migrate")[1].Body)["data_location"], "eu");
    EXPECT_EQ(t.errText(), "migration started\nMigration of eu-1: pending\nMigration of eu-1: in_progress\n"
                           "Error: migration of region eu-1 failed: failed\n");
    EXPECT_NE(t.outText().find("Status:       failed\n"), std::string::npos);
    EXPECT_NE(t.outText().find("zelk regions migration rollback eu-1 returns the region to its old cluster.\n"),
              std::string::npos);

    // The limit: the last state, then exit 7.
    api.On("GET", "/knative-regions/r1/migration-status", migration("in_progress"));
    t.app->PollInterval = std::chrono::hours(1);
    t.clear();
    EXPECT_EQ(t.run({"regions", "migration", "start", "eu-1", "--kubeconfig", kc, "-y", "--wait", "--timeout", "1s"}), 7);
    EXPECT_NE(t.outText().find("Status:       in_progress\n"), std::string::npos);
    EXPECT_NE(t.errText().find("Error: timed out after 1s waiting for the migration of eu-1 (last status: in_progress)\n"),
              std::string::npos);
}

TEST_F(RegionExtrasCmd, Skupper) {
    api.On("GET", "/knative-regions/r1/skupper", Reply::json(200, R"({"data":{"available":false}})"));
    EXPECT_EQ(t.run({"regions", "skupper"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "Region:      eu-1\nSkupper:     not installed\nNamespace:   -\nSite:        -\n");

    api.On("GET", "/knative-regions/r1/skupper", Reply::json(200, R"({"data":{"available":true,"namespace":"eu-1"}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "skupper", "get", "eu-1"}), 0);
    EXPECT_EQ(t.outText(), "Region:      eu-1\nSkupper:     installed (-)\nNamespace:   eu-1\nSite:        -\n"
                           "zelk regions skupper site eu-1 creates the site.\n");
    t.clear();
    EXPECT_EQ(t.run({"regions", "skupper", "eu-1", "-o", "json"}), 0);
    EXPECT_EQ(t.outText(), "{\n  \"available\": true,\n  \"namespace\": \"eu-1\",\n  \"site\": null\n}\n");

    api.On("POST", "/knative-regions/r1/skupper/site", Reply::json(200, R"({"data":{"name":"eu-1-site","status":""}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "skupper", "site", "eu-1"}), 0);
    EXPECT_EQ(t.errText(), "Skupper site eu-1-site of eu-1: -.\n");
    EXPECT_EQ(t.outText(), "Region:   eu-1\nSite:     eu-1-site\nStatus:   -\n");
}

TEST_F(RegionExtrasCmd, Capacity) {
    const std::string state = R"("region_id":"r1","faas_cpu_overcommit":4,"faas_memory_overcommit":1.25,
        "cpu_m":{"capacity":8000,"always_on_used":1000,"always_on_available":7000,"faas_overcommit":4,
                 "faas_budget":31000,"faas_used":500,"faas_available":30500,"utilization":42},
        "memory_mb":{"capacity":16384,"always_on_used":0,"always_on_available":16384,"faas_overcommit":1.25,
                     "faas_budget":20480,"faas_used":0,"faas_available":20480,"utilization":null})";
    api.On("GET", "/knative-regions/r1/capacity", Reply::json(200, "{\"data\":{" + state + "}}"));
    EXPECT_EQ(t.run({"regions", "capacity"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Region:            eu-1\n"
              "FaaS overcommit:   CPU \u00D74, memory \u00D71.25\n"
              "\n"
              "RESOURCE       CAPACITY   ALWAYS-ON USED   ALWAYS-ON FREE   FAAS BUDGET   FAAS USED   FAAS FREE   UTILIZATION\n"
              "cpu (m)        8000       1000             7000             31000         500         30500       42.0%\n"
              "memory (MiB)   16384      0                16384            20480         0           20480       -\n");

    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"faas_cpu_overcommit=10.01"}, "--set faas_cpu_overcommit must be a factor between 1 and 10"},
        {{"faas_cpu_overcommit=0.5"}, "--set faas_cpu_overcommit must be a factor between 1 and 10"},
        {{"faas_cpu_overcommit=abc"}, "--set faas_cpu_overcommit must be a factor between 1 and 10"},
        {{"faas_cpu_overcommit=NaN"}, "--set faas_cpu_overcommit must be a factor between 1 and 10"},
        {{"faas_cpu_overcommit=Inf"}, "--set faas_cpu_overcommit must be a factor between 1 and 10"},
        {{"disk=2"}, "--set takes faas_cpu_overcommit or faas_memory_overcommit"},
        {{"disk=20"}, "--set disk must be a factor between 1 and 10"},
        {{}, "give at least one --set KEY=VALUE"},
    };
    for (const auto& [sets, message] : refused) {
        std::vector<std::string> args = {"regions", "capacity", "set", "eu-1"};
        for (const auto& s : sets) args.insert(args.end(), {"--set", s});
        t.clear();
        EXPECT_EQ(t.run(args), 2) << message;
        EXPECT_EQ(t.errText(), "Error: " + message + "\n");
    }
    EXPECT_EQ(api.Count("PUT", "/knative-regions/r1/capacity"), 0);

    api.On("PUT", "/knative-regions/r1/capacity", Reply::json(200, "{\"data\":{" + state + ",\"message\":\"inner\"}}"));
    for (auto [item, body] : {std::pair{"cpu=2", R"({"faas_cpu_overcommit":2.0})"},
                              {"FAAS-MEMORY-OVERCOMMIT= 1.5", R"({"faas_memory_overcommit":1.5})"},
                              {"faas_cpu_overcommit=10", R"({"faas_cpu_overcommit":10.0})"}}) {
        t.clear();
        EXPECT_EQ(t.run({"regions", "capacity", "set", "eu-1", "--set", item, "-o", "json"}), 0) << t.errText();
        EXPECT_EQ(J(api.Last().Body), J(body)) << item;
        // The top-level message replaces the record's own; absent, it is "-" and left out.
        EXPECT_EQ(t.errText(), "-\n");
        EXPECT_FALSE(J(t.outText()).contains("message"));
    }
}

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
