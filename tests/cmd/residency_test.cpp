// zelk residency: the caller's view, an organisation's policy, and the change map of
// `residency set` with its checks, region matching and the 404 advice.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Serves both the GET and the PUT of the policy. The id "gone" has no entry in regions, so the
// view falls back to the id itself, while r1 and r2 are shown by name. A gate limit of 0 next to
// one of null tests that zero is printed as a value and null as "-".
constexpr const char* kPolicy = R"({"data":{"tenant_id":"t1","residency_enforced":true,
    "allowed_region_ids":["r1","gone"],"allowed_locations":["TR"],"default_region_id":"r2","restricted":true,
    "gate_mode":"","gate_max_critical":0,"gate_max_high":null,"gate_require_scan":null,
    "updated_by":"","updated_at":"2026-10-01T12:00:00Z",
    "regions":[{"id":"r1","name":"eu-1","data_location":"EU-DE"},{"id":"r2","name":"ist-1","data_location":"TR"}],
    "locations":["EU-DE","TR"],"abilities":{"residency":true,"gate":false}}})";

class ResidencyTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        // The command learns its tenant from this reply when --tenant is not given, so t1 here
        // must match the tenant in the policy paths below.
        api.On("GET", "/residency", Reply::json(200, R"({"data":{"tenant_id":"t1"}})"));
        api.On("GET", "/tenants/t1/security-policy", Reply::json(200, kPolicy));
        // Returns the stored policy unchanged, so the effect of `set` can be seen only in the
        // request body.
        api.On("PUT", "/tenants/t1/security-policy", Reply::json(200, kPolicy));
    }
    int puts() { return api.Count("PUT", "/tenants/t1/security-policy"); }
};

}  // namespace

// Covers values of the wrong shape in the caller's own view, first as a table and then as JSON,
// where the difference between null, empty and absent is visible.
TEST_F(ResidencyTest, CallerView) {
    // allowed_region_ids is an object here instead of a list, and the first region has a blank
    // location. The table prints that location as "-" and a false flag as an empty cell.
    api.On("GET", "/residency", Reply::json(200, R"({"data":{"tenant_id":null,"restricted":true,
        "residency_enforced":false,"allowed_region_ids":{},"allowed_locations":["TR","EU-DE"],
        "default_region_id":"r2","regions":[{"id":"r1","name":"eu-1","data_location":" ","allowed":false},
        {"id":"r2","name":"ist-1","data_location":"TR","allowed":true}]}})"));
    EXPECT_EQ(t.run({"residency"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Projects:            restricted to the allowed regions\n"
              "Enforced:            \n"
              "Allowed locations:   TR, EU-DE\n"
              "\n"
              "REGION   DATA LOCATION   ALLOWED   DEFAULT\n"
              "eu-1     -                         \n"
              "ist-1    TR              yes       yes\n");

    // An odd list value is no list, written as null; absent regions are an empty list.
    test::TestApp j;
    // A fresh app starts with empty output, so the text parsed next is one JSON document and not
    // the table from above as well.
    EXPECT_EQ(j.run({"residency", "-o", "json"}), 0) << j.errText();
    Json doc = Json::parse(j.outText());
    EXPECT_TRUE(doc["allowed_region_ids"].is_null());
    EXPECT_EQ(doc["allowed_locations"], Json::parse(R"(["TR","EU-DE"])"));
    // The null tenant is dropped from the output altogether, whereas the malformed list stays as
    // an explicit null.
    EXPECT_FALSE(doc.contains("tenant_id"));

    api.On("GET", "/residency", Reply::json(200, R"({"data":{"allowed_locations":"TR"}})"));
    test::TestApp e;
    EXPECT_EQ(e.run({"residency", "-o", "json"}), 0) << e.errText();
    // The single text "TR" is not turned into a list of one, and an absent allowed_region_ids also
    // becomes null. The flags that were not sent are written as false.
    EXPECT_EQ(Json::parse(e.outText()),
              Json::parse(R"({"restricted":false,"residency_enforced":false,"allowed_region_ids":null,
                              "allowed_locations":null,"regions":[]})"));
}

TEST_F(ResidencyTest, PolicyView) {
    // No --tenant is given, so the tenant comes from the caller's residency reply.
    EXPECT_EQ(t.run({"residency", "policy"}), 0) << t.errText();
    // The empty gate_mode is shown as falling back to the gate of the regions. An empty updated_by
    // leaves "by" with nothing after it.
    EXPECT_EQ(t.outText(),
              "Organization:             t1\n"
              "Residency enforced:       yes\n"
              "Allowed regions:          eu-1, gone\n"
              "Allowed data locations:   TR\n"
              "Default region:           ist-1\n"
              "Restricted:               yes\n"
              "Policy gate:              the regions' gate\n"
              "Gate: max critical:       0\n"
              "Gate: max high:           -\n"
              "Gate: require a scan:     -\n"
              "Updated:                  2026-10-01T12:00:00Z by\n"
              "Data locations of the regions: EU-DE, TR\n");

    // Another tenant is escaped into the path; a 404 says what it likely means and keeps exit 4.
    api.On("GET", "/tenants/a%2Fb/security-policy", Reply::json(404, R"({"message":"Not found"})"));
    test::TestApp nf;
    // Unescaped, the slash in "a/b" would add a path segment and address another resource. The
    // reply is registered under the escaped form, so the test fails if the escaping is lost.
    EXPECT_EQ(nf.run({"residency", "policy", "--tenant", "a/b"}), 4);
    EXPECT_EQ(nf.errText(), "Error: GET /tenants/a%2Fb/security-policy: 404 Not found (no such organization, or "
                            "this installation is single-tenant)\n");

    // Outside any organisation the tenant must be named.
    api.On("GET", "/residency", Reply::json(200, R"({"data":{"tenant_id":""}})"));
    test::TestApp none;
    // An empty tenant_id counts as no tenant. The command stops with exit 2 and does not build a
    // policy path with an empty segment.
    EXPECT_EQ(none.run({"residency", "policy"}), 2);
    EXPECT_EQ(none.errText(), "Error: give --tenant ID: you are not in an organization (a platform administrator), "
                              "or this installation has a single organization\n");
}

// The body holds only the settings named by flags, so the others are left out and not sent back
// with their old values. "Everything allowed" is an empty list, while a removed default region or
// an unset gate value is null.
TEST_F(ResidencyTest, SetBuildsTheChangeMap) {
    struct Case {
        // Needs at least one entry per row, because flags[0] labels a failure.
        std::vector<std::string> flags;
        const char* body;
    } cases[] = {
        {{"--enforce"}, R"({"residency_enforced":true})"},
        {{"--enforce=false"}, R"({"residency_enforced":false})"},
        {{"--all-regions", "--all-locations", "--no-default-region"},
         R"({"allowed_region_ids":[],"allowed_locations":[],"default_region_id":null})"},
        {{"--allow-location", "tr", "--allow-location", "EU,DE"}, R"({"allowed_locations":["tr","EU,DE"]})"},
        {{"--gate-mode", "enforce", "--gate-max-critical", "0", "--gate-require-scan"},
         R"({"gate_mode":"enforce","gate_max_critical":0,"gate_require_scan":true})"},
        {{"--gate-max-high", "3", "--gate-require-scan=false"}, R"({"gate_max_high":3,"gate_require_scan":false})"},
        {{"--unset", "GATE-MODE"}, R"({"gate_mode":null})"},
        {{"--unset", "gate_max_high", "--unset", "--gate-require-scan", "--unset", "gate-max-critical"},
         R"({"gate_max_high":null,"gate_require_scan":null,"gate_max_critical":null})"},
        // Regions are matched in the policy's list: an exact id, else the name ignoring case.
        {{"--allow-region", "EU-1", "--allow-region", "r2", "--allow-region", "eu-1", "--default-region", "IST-1"},
         R"({"allowed_region_ids":["r1","r2","r1"],"default_region_id":"r2"})"},
    };
    // Names after --unset are matched ignoring case, leading dashes and the choice of - or _, so
    // GATE-MODE, gate_max_high and --gate-require-scan all work. Locations are sent as typed.
    // Repeated regions are kept: EU-1, r2 and eu-1 resolve to r1, r2 and r1.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"residency", "set", "--quiet"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        test::TestApp a;
        ASSERT_EQ(a.run(args), 0) << c.flags[0] << ": " << a.errText();
        // Last() is the update only if the command sends nothing after its PUT.
        EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(c.body)) << c.flags[0];
    }
    test::TestApp a;
    EXPECT_EQ(a.run({"residency", "set", "--enforce"}), 0);
    EXPECT_EQ(a.errText(), "Updated the security policy of t1.\n");
    // Only the first label is searched for, since PolicyView already checks the full layout.
    EXPECT_NE(a.outText().find("Organization:"), std::string::npos);
}

// These mistakes can be recognised from the flags alone, so they must end with exit 2 before even
// the tenant is looked up.
TEST_F(ResidencyTest, SetRefusesBadFlagsBeforeAnyRequest) {
    // An empty value still counts as given, so --default-region "" conflicts with
    // --no-default-region. Gate modes are case-sensitive, unlike the names after --unset.
    // Unsetting the same value twice gives the same error as combining it with a new one, and the
    // message repeats the spelling typed, Gate_Mode.
    struct Case {
        std::vector<std::string> flags;
        std::string err;
    } cases[] = {
        {{}, "give at least one setting to change"},
        {{"--allow-region", "x", "--all-regions"}, "give --allow-region or --all-regions, not both"},
        {{"--allow-location", "x", "--all-locations"}, "give --allow-location or --all-locations, not both"},
        {{"--default-region", "", "--no-default-region"}, "give --default-region or --no-default-region, not both"},
        {{"--gate-mode", "Enforce"}, "--gate-mode must be off, warn or enforce"},
        {{"--gate-mode", ""}, "--gate-mode must be off, warn or enforce"},
        {{"--gate-max-critical", "-1"}, "--gate-max-critical must be 0 or more"},
        {{"--gate-max-high=-1"}, "--gate-max-high must be 0 or more"},
        {{"--unset", "region"},
         "--unset takes gate-mode, gate-max-critical, gate-max-high or gate-require-scan, not \"region\""},
        {{"--unset", "gate-mode", "--gate-mode", "warn"}, "--unset gate-mode and a new value for it cannot be combined"},
        {{"--unset", "gate-mode", "--unset", "Gate_Mode"},
         "--unset Gate_Mode and a new value for it cannot be combined"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"residency", "set"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        test::TestApp a;
        // The error text labels a failure here, because the first row has no flags to name it by.
        EXPECT_EQ(a.run(args), 2) << c.err;
        EXPECT_EQ(a.errText(), "Error: " + c.err + "\n");
    }
    // Checked once after the loop: the log was never emptied, so a single request from one of the
    // rows would show.
    EXPECT_TRUE(api.Requests().empty());

    // A region the policy does not list ends the command after the read, before the update.
    test::TestApp nf;
    // eu-1 is in the policy's list and mars is not. One unknown name is enough to stop the whole
    // change, with exit 4 for not found.
    EXPECT_EQ(nf.run({"residency", "set", "--allow-region", "eu-1", "--allow-region", "mars"}), 4);
    EXPECT_EQ(nf.errText(), "Error: region \"mars\" not found\n");
    // A single read serves the lookup of both names.
    EXPECT_EQ(api.Count("GET", "/tenants/t1/security-policy"), 1);
    EXPECT_EQ(puts(), 0);
}
