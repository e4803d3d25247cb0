// zelk regions set end to end against the fake API.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "cmd/regions/regions_fixtures.hpp"
#include "support/command_test.hpp"

using namespace zelk;
using test::J;
using test::Reply;
using test::regionReply;
using test::shortDetail;
namespace fs = std::filesystem;
using test::RegionLifecycleCmd;

// Runs the region set command against a fake API and checks the exit code, both output streams and
// the change requests it sent. The first test walks a table in which a row either expects a usage
// error or names the one request it must cause. The second gives several settings at once to pin
// how they are grouped into requests and in which order. The recorded requests outlive a run, so
// the table resets them for each row, while the second test lets them add up.
TEST_F(RegionLifecycleCmd, SetKeyTable) {
    // An empty err selects the accepted branch, which reads path and body, so such a row must set
    // both. Error rows leave them null.
    struct Case {
        std::vector<std::string> sets;
        std::string err;              // the usage error, or "" when accepted
        const char* path = nullptr;  // the one change request expected
        const char* body = nullptr;
    };
    const std::string keys =
        "status, request_timeout, agent_ws_url, cert_manager_cluster_issuer, cert_manager_issuer_mode, "
        "cert_manager_acme_email, ingress_trusted_ips, internal_auth, prometheus_url, loki_url, loki_org_id";
    const Case cases[] = {
        {{"Request-Timeout=+900"}, "", "/knative-regions/r1/settings", R"({"request_timeout":900})"},
        {{"request_timeout=0"}, "--set request_timeout must be a number of seconds between 1 and 3600"},
        {{"request_timeout=3601"}, "--set request_timeout must be a number of seconds between 1 and 3600"},
        {{"request_timeout=15m"}, "--set request_timeout must be a number of seconds between 1 and 3600"},
        {{"status=Active"}, "--set status must be active, inactive or maintenance"},
        {{"region_status= inactive "}, "", "/knative-regions/r1", R"({"region_status":"inactive"})"},
        {{"internal_auth=audit"}, "", "/knative-regions/r1/settings", R"({"internal_auth":"audit"})"},
        {{"internal_auth=off"}, "--set internal_auth must be enforce or audit"},
        {{"cert_manager_issuer_mode=ACME"}, "--set cert_manager_issuer_mode must be auto, acme or ca"},
        {{"ingress_trusted_ips= 10.0.0.0/8 ,, 192.0.2.7"}, "", "/knative-regions/r1/settings",
         R"({"ingress_trusted_ips":["10.0.0.0/8","192.0.2.7"]})"},
        {{"ingress_trusted_ips="}, "", "/knative-regions/r1/settings", R"({"ingress_trusted_ips":[]})"},
        {{"agent_ws_url="}, "", "/knative-regions/r1/settings", R"({"agent_ws_url":null})"},
        {{"loki_url="}, "", "/knative-regions/r1/monitoring", R"({"loki_url":null})"},
        {{"foo=1"}, "--set takes KEY=VALUE with one of: " + keys},
        {{"novalue"}, "--set \"novalue\" is not KEY=VALUE"},
        {{}, "give at least one --set KEY=VALUE or --kubeconfig FILE"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"regions", "set", "eu-1"};
        for (const auto& s : c.sets) args.insert(args.end(), {"--set", s});
        // Requests of an earlier row must not count in this one: the checks for no request and for
        // exactly one change depend on it.
        api.Reset();
        SetUp();
        t.clear();
        if (!c.err.empty()) {
            EXPECT_EQ(t.run(args), 2) << c.err;
            EXPECT_EQ(t.errText(), "Error: " + c.err + "\n");
            // Stricter than counting changes: a usage error must come before even the region
            // lookup.
            EXPECT_TRUE(api.Requests().empty()) << c.err;
            continue;
        }
        EXPECT_EQ(t.run(args), 0) << t.errText();
        auto puts = changes();
        // ASSERT rather than EXPECT, because the next lines index puts[0], which is undefined on
        // an empty vector.
        ASSERT_EQ(puts.size(), 1u) << c.body;
        EXPECT_EQ(puts[0].Path, c.path);
        EXPECT_EQ(J(puts[0].Body), J(c.body));
        EXPECT_EQ(t.errText(), "Updated region eu-1.\n");
        EXPECT_EQ(t.outText(), shortDetail());
    }
}

TEST_F(RegionLifecycleCmd, SetRequestsInOrder) {
    // status and a setting: region update, then settings; the settings answer carries no region,
    // so the region is read once more.
    dir.write("kc", "apiVersion: v1\n");
    EXPECT_EQ(t.run({"regions", "set", "eu-1", "--set", "status=maintenance", "--set", "request_timeout=60",
                     "--set", "prometheus_url=http://prom:9090", "--kubeconfig", dir.file("kc")}),
              0)
        << t.errText();
    auto puts = changes();
    ASSERT_EQ(puts.size(), 3u);
    // The kubeconfig travels as the file's text, newline included, and shares one request with the
    // status.
    EXPECT_EQ(J(puts[0].Body), J(R"({"kubeconfig":"apiVersion: v1\n","region_status":"maintenance"})"));
    EXPECT_EQ(puts[1].Path, "/knative-regions/r1/settings");
    EXPECT_EQ(puts[2].Path, "/knative-regions/r1/monitoring");
    EXPECT_EQ(J(puts[2].Body), J(R"({"prometheus_url":"http://prom:9090"})"));
    EXPECT_EQ(api.Count("GET", "/knative-regions/r1"), 1);

    // A settings answer that carries the region is printed as it is.
    api.On("PUT", "/knative-regions/r1/settings",
           Reply::json(200, R"({"message":"ok","settings":{},"region":{"id":"r1","name":"eu-1","is_synced":true,"region_status":"maintenance"}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "set", "eu-1", "--set", "internal_auth=enforce", "-o", "json"}), 0);
    EXPECT_EQ(J(t.outText())["region_status"], "maintenance");
    // The count is still 1 because the API was not reset after the first run, so this run added no
    // read of its own.
    EXPECT_EQ(api.Count("GET", "/knative-regions/r1"), 1);
}
