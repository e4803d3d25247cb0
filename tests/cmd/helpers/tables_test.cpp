/*
 * Pins the constant tables the commands look keys up in, together with the release tag check and
 * the severity ranking. Where many inputs share one check, a test walks an array of cases and
 * streams the input or the table's name into the failure message, since the loop alone would not
 * tell which case failed. Sizes and some positions are literals, so a table that gains or loses an
 * entry, or moves a checked one, needs its numbers changed here too.
 */
#include <gtest/gtest.h>

#include <set>

#include "cmd/helpers/tables.hpp"

namespace zelk::cmd {
namespace {

TEST(Tables, ReleaseTagPattern) {
    struct Case { std::string_view tag; bool ok; };
    const Case cases[] = {
        {"v1.2.3", true},
        {"v10.20.30", true},
        {"v1.2.3-rc.1", true},
        {"v1.2.3-beta-2.x", true},
        {"1.2.3", false},         // no leading v
        {"V1.2.3", false},
        {"v1.2", false},
        {"v1.2.3.4", false},
        {"v1.2.3-", false},       // empty suffix
        {"v1.2.3+build", false},
        {"v1.2.3-rc_1", false},
        {"release v1.2.3", false},  // surrounding text
        {"v1.2.3 ", false},
        {"v1.2.3\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isReleaseTag(c.tag), c.ok) << c.tag;
}

TEST(Tables, AliasesMapToCanonicalKeys) {
    struct Case { TextTable table; std::string_view key; std::optional<std::string_view> want; };
    const Case cases[] = {
        {s3CredentialKeys, "aws_secret_access_key", "secret_key"},
        {s3CredentialKeys, "aws_region", "region"},
        {radmCredentialKeys, "aws_access_key_id", "access_key_id"},
        {registryCredentialKeys, "user", "username"},
        {issuerKindLabels, "own", "an issuer of yours"},
        {delegationLabels, "unknown", "not checked"},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(c.table, c.key), c.want) << c.key;

    // Every alias lands on a key that maps to itself.
    for (TextTable t : {radmCredentialKeys, s3CredentialKeys, registryCredentialKeys})
        for (const auto& p : t) EXPECT_EQ(lookup(t, p.value), p.value) << p.key;
}

TEST(Tables, SizesAndNoDuplicateKeys) {
    struct Case { const char* name; TextTable table; std::size_t size; };
    const Case cases[] = {
        {"delegation", delegationLabels, 4},
        {"modes", globalModeLabels, 2},           {"failover", failoverLabels, 2},
        {"radm", radmCredentialKeys, 5},          {"s3", s3CredentialKeys, 10},
        {"registry", registryCredentialKeys, 3},  {"issuers", issuerKindLabels, 3},
        {"kata", kataReasonTexts, 7},             {"wasm", wasmNodeReasonTexts, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.table.size(), c.size) << c.name;
        // The set is new for each table: insert reports false for a key already seen in this
        // table, while two tables may share a key.
        std::set<std::string_view> keys;
        for (const auto& p : c.table) EXPECT_TRUE(keys.insert(p.key).second) << c.name << ": " << p.key;
    }
    EXPECT_EQ(supplyChainKeys.size(), 21u);
    EXPECT_EQ(supplyChainKeys.back().key, "data_location");
    EXPECT_EQ(supplyChainKeys[7].kind, SupplyChainKind::scIntOrNone);
}

TEST(Tables, RegionSetKeys) {
    // ASSERT ends the test on a wrong size, so the indexes below cannot reach past the end.
    ASSERT_EQ(regionSetKeys.size(), 11u);
    EXPECT_EQ(regionSetKeys.front(), "status");
    EXPECT_EQ(regionSetKeys[1], "request_timeout");
    EXPECT_EQ(regionSetKeys[7], "internal_auth");
    ASSERT_EQ(regionMonitoringKeys.size(), 3u);
    EXPECT_EQ(regionMonitoringKeys.front(), "prometheus_url");
    EXPECT_EQ(regionMonitoringKeys.back(), "loki_org_id");
}

TEST(Tables, SeverityRank) {
    // A higher rank is more severe. Text that is not recognised ranks 0, below low, so it is no
    // error.
    EXPECT_EQ(severityRank("critical"), 4);
    EXPECT_EQ(severityRank("low"), 1);
    EXPECT_EQ(severityRank("unknown"), 0);
    EXPECT_EQ(severityRank("Critical"), 0);  // callers lower-case first
}

}  // namespace
}  // namespace zelk::cmd
