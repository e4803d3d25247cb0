// bindings quota and quota set against the fake API.
#include <gtest/gtest.h>

#include "cmd/bindings/bindings_fixture.hpp"

namespace zelk {
namespace {

using test::Reply;

// Covers showing and changing binding limits, for the caller's own account and for a tenant named
// with --tenant. This reply serves both the tenant view and the successful updates. Two values
// must be kept apart throughout: 0 means unlimited, while null or an absent override means that
// the default applies. An update therefore sends null to remove an override and leaves out the
// limits that were not mentioned.
const char* kTenantQuota = R"({"data":{"tenant_id":"t1",
    "overrides":{"max_bindings":50,"kv_mb":null,"object_gb":0},
    "defaults":{"max_bindings":20,"kv_mb":512,"object_gb":100,"postgres_gb":0},
    "limits":{"max_bindings":50,"kv_mb":512,"object_gb":0,"postgres_gb":0},
    "used":{"max_bindings":3,"kv_mb":128}}})";

using QuotaTest = test::BindingsTest;

TEST_F(QuotaTest, OwnLimits) {
    // The used counts come in three forms: a number, null for kv_mb and no entry for object_gb.
    // The table prints them as the number, a blank and "-".
    api.On("GET", "/bindings/quota", Reply::json(200, R"({"data":{"limits":{"object_gb":0,"max_bindings":10,"kv_mb":256},
        "used":{"max_bindings":2,"kv_mb":null},"measured_bytes":{"object_gb":1024}}})"));
    EXPECT_EQ(t.run({"bindings", "quota"}), 0) << t.errText();
    EXPECT_EQ(t.outText(), "LIMIT          USED   MAX\n"
                           "kv_mb                 256\n"
                           "max_bindings   2      10\n"
                           "object_gb      -      unlimited\n");
}

TEST_F(QuotaTest, TenantLimits) {
    // The slash in the tenant id must be escaped as %2F, or it would split the path into another
    // segment.
    api.On("GET", "/tenants/t%2F1/binding-quotas", Reply::json(200, kTenantQuota));
    EXPECT_EQ(t.run({"bindings", "quota", "--tenant", "t/1"}), 0) << t.errText();
    // dedicated_postgres is in no part of the reply but still gets its row, so the rows come from
    // a fixed list and not from the data. The override of 0 for object_gb shows as unlimited and
    // beats the default of 100, while the null for kv_mb shows as "-".
    EXPECT_EQ(t.outText(), "Organization:   t1\n"
                           "\n"
                           "LIMIT                USED   LIMIT THAT APPLIES   OVERRIDE    DEFAULT\n"
                           "max_bindings         3      50                   50          20\n"
                           "kv_mb                128    512                  -           512\n"
                           "object_gb            0      unlimited            unlimited   100\n"
                           "postgres_gb          0      unlimited            -           unlimited\n"
                           "dedicated_postgres   0      unlimited            -           unlimited\n");

    test::TestApp json;
    EXPECT_EQ(json.run({"bindings", "quota", "--tenant", "t/1", "-o", "json"}), 0);
    Json out = Json::parse(json.outText());
    // JSON output keeps the null and the 0 as they came, without the table's wording.
    EXPECT_EQ(out["overrides"], Json::parse(R"({"kv_mb":null,"max_bindings":50,"object_gb":0})"));
    EXPECT_EQ(out["used"]["kv_mb"], 128);

    // A 404 gets an added explanation and exit code 4; the 403 below ends with 3 and must not
    // carry that hint.
    api.On("GET", "/tenants/nope/binding-quotas", Reply::json(404, R"({"message":"Not found."})"));
    test::TestApp missing;
    EXPECT_EQ(missing.run({"bindings", "quota", "--tenant", "nope"}), 4);
    EXPECT_EQ(missing.errText(), "Error: GET /tenants/nope/binding-quotas: 404 Not found. (no such organization, or this installation is single-tenant)\n");

    api.On("GET", "/tenants/t2/binding-quotas", Reply::json(403, R"({"message":"Forbidden."})"));
    test::TestApp denied;
    EXPECT_EQ(denied.run({"bindings", "quota", "--tenant", "t2"}), 3);
    EXPECT_EQ(denied.errText().find("single-tenant"), std::string::npos) << denied.errText();
}

TEST_F(QuotaTest, SetSendsOnlyWhatWasGiven) {
    api.On("PUT", "/tenants/t1/binding-quotas", Reply::json(200, kTenantQuota));
    struct Case {
        std::vector<std::string> args;
        std::string want;  // the body sent, or the usage error
    };
    // --unset takes a limit's name in either case, with - or _, and even with leading dashes. It
    // does not split on commas, so "kv-mb,object-gb" is refused as one unknown name. Setting and
    // unsetting the same limit, or unsetting it twice, is a conflict however it is spelled.
    const std::vector<Case> cases = {
        {{"--kv-mb", "0"}, R"({"kv_mb":0})"},
        {{"--unset", "kv-mb"}, R"({"kv_mb":null})"},
        {{"--unset", "KV-MB"}, R"({"kv_mb":null})"},
        {{"--unset", "kv_mb"}, R"({"kv_mb":null})"},
        {{"--unset", "--kv-mb"}, R"({"kv_mb":null})"},
        {{"--max-bindings", "50", "--object-gb", "200", "--unset", "dedicated-postgres", "--postgres-gb", "5"},
         R"({"dedicated_postgres":null,"max_bindings":50,"object_gb":200,"postgres_gb":5})"},
        {{"--max-bindings", "-1"}, "--max-bindings must be 0 (unlimited) or more"},
        {{"--kv-mb", "5", "--unset", "kv-mb"}, "--unset kv-mb and --kv-mb cannot be combined"},
        {{"--unset", "kv-mb", "--unset", "KV_MB"}, "--unset KV_MB and --kv-mb cannot be combined"},
        {{"--unset", "kv-mb,object-gb"},
         "--unset takes max-bindings, kv-mb, object-gb, postgres-gb or dedicated-postgres, not \"kv-mb,object-gb\""},
        {{}, "give at least one limit to change"},
        {{"--kv-mb", "1.5"}, "invalid argument \"1.5\" for \"--kv-mb\""},
    };
    for (const auto& c : cases) {
        const size_t before = api.Requests().size();
        test::TestApp app;
        std::vector<std::string> args = {"bindings", "quota", "set", "--tenant", "t1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const int code = app.run(args);
        // A wanted text that starts with { is the body of a successful PUT; otherwise it is a
        // usage error, which must end with 2 and send nothing.
        if (c.want.front() == '{') {
            EXPECT_EQ(code, 0) << app.errText();
            EXPECT_EQ(Json::parse(api.Requests().back().Body), Json::parse(c.want)) << c.want;
            EXPECT_EQ(app.errText(), "Updated the binding limits of t1.\n");
        } else {
            EXPECT_EQ(code, 2) << c.want;
            EXPECT_NE(app.errText().find(c.want), std::string::npos) << app.errText();
            EXPECT_EQ(api.Requests().size(), before) << c.want;
        }
    }
}

TEST_F(QuotaTest, SetChecksComeFirst) {
    // The tenant is checked before the limits, and both before the login.
    url.set(nullptr);
    // Both the missing tenant and the -1 are wrong here; only the tenant is reported, which fixes
    // the order of the checks.
    EXPECT_EQ(t.run({"bindings", "quota", "set", "--max-bindings", "-1"}), 2);
    EXPECT_EQ(t.errText(), "Error: --tenant names the organization (tenant id)\n");
    test::TestApp out;
    EXPECT_EQ(out.run({"bindings", "quota", "set", "--tenant", "t1", "--kv-mb", "1"}), 3);
    EXPECT_TRUE(api.Requests().empty());

    // Restoring the API's address undoes the logged-out state, so the last run gets as far as the
    // server.
    url.set(api.URL().c_str());
    api.On("PUT", "/tenants/t1/binding-quotas", Reply::json(404, R"({"message":"Not found."})"));
    test::TestApp single;
    EXPECT_EQ(single.run({"bindings", "quota", "set", "--tenant", "t1", "--kv-mb", "1"}), 4);
    EXPECT_EQ(single.errText(), "Error: PUT /tenants/t1/binding-quotas: 404 Not found. (no such organization, or this installation is single-tenant)\n");
}

}  // namespace
}  // namespace zelk
