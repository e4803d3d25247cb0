// zelk regions function-tls end to end against the fake API.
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
