// zelk regions openbao: the view's rows and note, and the words of `default`.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions_fixtures.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kOpenbaoPath = "/knative-regions/r1/openbao";

class OpenBaoCmd : public test::RegionAddonTest {
protected:
};

}  // namespace

TEST_F(OpenBaoCmd, ViewRows) {
    struct Case {
        const char* record;
        std::string want;
    };
    const Case cases[] = {
        {R"({"status":"error","message":"one\ntwo\nthree","version":"2.1.0","release_version":"2.2.0",
             "default_for_values":true,"values":7,"eso_status":"ready"})",
         "Region:                      eu-1\n"
         "Status:                      error (three)\n"
         "Version:                     2.1.0 (this release: 2.2.0)\n"
         "Installed:                   -\n"
         "New values go to:            the project's Kubernetes Secret\n"
         "Values in it:                7\n"
         "External Secrets Operator:   ready\n"},
        {R"({"status":"ready","message":"all good","version":"2.2.0","release_version":"2.2.0",
             "installed_at":"2026-03-01T10:00:00Z","default_for_values":true})",
         "Region:                      eu-1\n"
         "Status:                      ready\n"
         "Version:                     2.2.0\n"
         "Installed:                   2026-03-01T10:00:00Z\n"
         "New values go to:            OpenBao\n"
         "Values in it:                0\n"
         "External Secrets Operator:   -\n"},
        {R"({"status":"not_installed","release_version":"2.2.0","eso_status":" "})",
         "Region:                      eu-1\n"
         "Status:                      not_installed\n"
         "Version:                     -\n"
         "Installed:                   -\n"
         "New values go to:            the project's Kubernetes Secret\n"
         "Values in it:                0\n"
         "External Secrets Operator:   -\n"
         "OpenBao needs External Secrets Operator in the region (docs/secret-stores.md).\n"},
        {R"({"status":"installing","default_for_values":true,"message":"\n"})",
         "Region:                      eu-1\n"
         "Status:                      installing\n"
         "Version:                     -\n"
         "Installed:                   -\n"
         "New values go to:            the project's Kubernetes Secret\n"
         "Values in it:                0\n"
         "External Secrets Operator:   -\n"},
    };
    for (const auto& c : cases) {
        api.On("GET", kOpenbaoPath, Reply::json(200, std::string(R"({"data":)") + c.record + "}"));
        t.clear();
        EXPECT_EQ(t.run({"regions", "openbao"}), 0) << t.errText();
        EXPECT_EQ(t.outText(), c.want) << c.record;
    }
}

TEST_F(OpenBaoCmd, DefaultWords) {
    api.On("PATCH", kOpenbaoPath, Reply::json(200, R"({"data":{"status":"ready","default_for_values":true}})"));
    struct Case {
        const char* word;
        int code;
        std::string err;
        bool on;
    };
    const Case cases[] = {
        {"on", 0, "New secret values of eu-1's projects go to its OpenBao.\n", true},
        {"yes", 0, "New secret values of eu-1's projects go to its OpenBao.\n", true},
        {"true", 0, "New secret values of eu-1's projects go to its OpenBao.\n", true},
        {"off", 0, "New secret values of eu-1's projects go to their Kubernetes Secrets.\n", false},
        {"no", 0, "New secret values of eu-1's projects go to their Kubernetes Secrets.\n", false},
        {"false", 0, "New secret values of eu-1's projects go to their Kubernetes Secrets.\n", false},
        {"On", 2, "Error: \"On\": on or off\n", false},
        {"1", 2, "Error: \"1\": on or off\n", false},
        {"enable", 2, "Error: \"enable\": on or off\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        api.Reset();
        SetUp();
        api.On("PATCH", kOpenbaoPath, Reply::json(200, R"({"data":{"status":"ready","default_for_values":true}})"));
        t.clear();
        EXPECT_EQ(t.run({"regions", "openbao", "default", "eu-1", c.word}), c.code);
        EXPECT_EQ(t.errText(), c.err);
        if (c.code == 0) {
            EXPECT_EQ(nlohmann::json::parse(api.Last().Body), nlohmann::json({{"default_for_values", c.on}}));
        } else {
            EXPECT_EQ(api.Requests().size(), 0u);  // refused before the region is looked up
        }
    }
}

TEST_F(OpenBaoCmd, UninstallAsksAndPrintsAnEmptyMessage) {
    api.On("DELETE", kOpenbaoPath, Reply::json(200, R"({"message":"","data":{"status":"uninstalling"}})"));
    EXPECT_EQ(t.run({"regions", "openbao", "rm", "eu-1"}), 2);
    EXPECT_EQ(t.errText(),
              "Error: Remove the OpenBao of eu-1 with its data: pass --yes to confirm in a non-interactive session\n");
    EXPECT_EQ(api.Count("DELETE", kOpenbaoPath), 0);
    t.clear();
    EXPECT_EQ(t.run({"regions", "openbao", "uninstall", "eu-1", "-y"}), 0);
    EXPECT_EQ(t.errText(), "\n");
    EXPECT_TRUE(t.outText().starts_with("Region:                      eu-1\nStatus:                      uninstalling\n"));
}
