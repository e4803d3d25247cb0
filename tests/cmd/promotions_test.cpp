// The labels promote and approvals share: a promotion's version and its config changes.
#include <gtest/gtest.h>

#include "cmd/promotions/promotions.hpp"
#include "util/json.hpp"

using namespace zelk;

TEST(PromotionFormatters, VersionLabelAndConfigChangeLine) {
    EXPECT_EQ(cmd::versionLabel(std::nullopt), "-");
    EXPECT_EQ(cmd::versionLabel(api::PromotionVersion{.Number = 7}), "v7");
    EXPECT_EQ(cmd::versionLabel(api::PromotionVersion{.Number = 7, .Label = "rc"}), "rc");
    struct Case {
        const char* json;
        const char* want;
    };
    const Case cases[] = {
        {R"({"field":"memory_mb","from":512,"to":1000000})", "512 \u2192 1e+06"},
        {R"({"field":"cpu","from":null,"to":"250m"})", "- \u2192 250m"},
        {R"({"field":"x","from":0.00001,"to":true})", "1e-05 \u2192 true"},
        {R"({"field":"x","from":{"b":1,"a":[2]}})", "{\"a\":[2],\"b\":1} \u2192 -"},
        {R"({"field":"env_vars","added":["a","b"],"removed":["c"],"changed":["d"]})", "+a +b -c ~d"},
        {R"({"field":"env_vars","changed":["d"]})", "~d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmd::configChangeLine(Json::parse(c.json).get<api::ConfigChange>()), c.want) << c.json;
}
