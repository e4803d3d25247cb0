// Branding settings and the project cost limit: the scope choice, the lenient reading of the
// stored settings, and the cost-limit requests.
#include <gtest/gtest.h>

#include "api/branding/branding.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "support/api_fixture.hpp"
#include "support/fake_api.hpp"

using namespace zelk::api;
using zelk::Json;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

using Branding = zelk::test::ApiTest;

}  // namespace

// Multi edition without platform admin is the one case here that gives organization. A platform
// admin, a single edition, and a server without the permissions route (404) all give install.
TEST_F(Branding, ScopeAndPath) {
    struct Case {
        Reply perms;
        std::string scope;
    };
    const Case cases[] = {
        {Reply::json(200, R"({"edition":"multi","platform_admin":false})"), "organization"},
        {Reply::json(200, R"({"edition":"multi","platform_admin":true})"), "install"},
        {Reply::json(200, R"({"edition":"single"})"), "install"},
        {Reply::json(404, R"({"message":"no route"})"), "install"},
    };
    api.On("GET", "/tenant/branding", Reply::json(200, R"({"stored":{},"enabled":true,"scope":"x"})"));
    api.On("GET", "/admin/branding", Reply::json(200, R"({"stored":{},"tenant_overrides_enabled":true})"));
    for (const auto& c : cases) {
        // Replaces the permissions reply for each case, while the two branding routes stay
        // registered throughout.
        api.On("GET", "/auth/permissions", c.perms);
        std::string scope = BrandingScope(client, {});
        EXPECT_EQ(scope, c.scope);
        auto b = GetBranding(client, {}, scope);
        // The scope is the one asked for: the tenant reply says "x" and that is not taken over.
        EXPECT_EQ(b.Scope, scope);
        EXPECT_EQ(api.Requests().back().Path, scope == "organization" ? "/tenant/branding" : "/admin/branding");
    }
    // A 404 falls back to install, but a 500 must reach the caller, or a passing failure would
    // choose the wrong scope.
    api.On("GET", "/auth/permissions", Reply::json(500, R"({"message":"boom"})"));
    EXPECT_THROW(BrandingScope(client, {}), APIError);
}

// Stored settings that are null, a list or a string become an empty object, so the lookups that
// follow can treat Stored as an object in each case.
TEST_F(Branding, StoredSettingsReadLeniently) {
    for (const char* stored : {"null", "[1,2]", "\"text\""}) {
        api.On("GET", "/admin/branding", Reply::json(200, std::string(R"({"stored":)") + stored + R"(,"branding":[]})"));
        auto b = GetBranding(client, {}, "install");
        EXPECT_TRUE(b.Stored.is_object() && b.Stored.empty()) << stored;
        EXPECT_TRUE(b.Branding.is_object() && b.Branding.empty());
        EXPECT_FALSE(b.StoredString("product_name").second);
    }

    api.On("PUT", "/admin/branding",
           Reply::json(200, R"({"stored":{"product_name":"Acme","company_name":"","favicon_uploaded":true,
             "logo_dark_uploaded":"yes","footer_links":[{"label":"Help","url":"/h"},{"label":"Legal","url":"/l"}]}})"));
    auto b = UpdateBranding(client, {}, "install", Json{{"product_name", "Acme"}});
    // The changes are sent as they were given, with no "stored" member around them.
    EXPECT_EQ(api.Requests().back().Body, R"({"product_name":"Acme"})");
    EXPECT_EQ(b.StoredString("product_name"), std::make_pair(std::string("Acme"), true));
    // The second value of the pair says whether a usable string is stored. An empty string counts
    // as unset, and so does the boolean under favicon_uploaded.
    EXPECT_FALSE(b.StoredString("company_name").second);
    EXPECT_FALSE(b.StoredString("favicon_uploaded").second);
    // Uploaded takes the name of the URL setting and looks at its flag: favicon_url is answered by
    // favicon_uploaded. The flag must be a real true, so "yes" does not count, and a name such as
    // product_name gives false.
    EXPECT_TRUE(b.Uploaded("favicon_url"));
    EXPECT_FALSE(b.Uploaded("logo_dark_url"));
    EXPECT_FALSE(b.Uploaded("product_name"));
    ASSERT_EQ(b.FooterLinks().size(), 2u);
    EXPECT_EQ(b.FooterLinks()[1].URL, "/l");

    // FooterLinks reads Stored at each call, so changing it here takes effect at once; a value
    // that is no list gives no links.
    b.Stored["footer_links"] = "not a list";
    EXPECT_TRUE(b.FooterLinks().empty());

    // The leniency stops at the settings themselves: a flag of the wrong type in the reply still
    // throws.
    api.On("GET", "/admin/branding", Reply::json(200, R"({"tenant_overrides_enabled":"no"})"));
    EXPECT_THROW(GetBranding(client, {}, "install"), zelk::Error);
}

TEST_F(Branding, CostLimitRequests) {
    const char* answer = R"({"data":{"available":true,"currency":"EUR","limit":{"amount":50,"action":"stop"},
        "month_to_date":12.5,"state":"ok"}})";
    api.On("GET", "/projects/p%201/billing/cost-limit", Reply::json(200, answer));
    auto l = GetCostLimit(client, {}, "p 1");
    // The recorded path is still escaped, so the space in "p 1" shows as %20.
    EXPECT_EQ(api.Requests().back().Path, "/projects/p%201/billing/cost-limit");
    ASSERT_TRUE(l.Limit);
    EXPECT_EQ(l.Limit->Amount, 50);
    EXPECT_EQ(l.MonthToDate, 12.5);
    // The reply has no forecast, and that stays empty instead of becoming 0.
    EXPECT_FALSE(l.Forecast);

    api.On("PUT", "/projects/p1/billing/cost-limit", Reply::json(200, R"({"data":{"limit":null}})"));
    // The result comes from the server's answer and not from the values sent, so a null limit in
    // the reply means none is returned.
    EXPECT_FALSE(SetCostLimit(client, {}, "p1", {.Amount = 20, .Action = "warn"}).Limit);
    EXPECT_EQ(Json::parse(api.Requests().back().Body), (Json{{"amount", 20}, {"action", "warn"}}));

    api.On("DELETE", "/projects/p1/billing/cost-limit", Reply::json(404, R"({"message":"project not found"})"));
    try {
        DeleteCostLimit(client, {}, "p1");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // Any "project not found" text in this 404 is passed over: the endpoint's 404 is reported
        // as not supported.
        EXPECT_STREQ(e.what(), "not supported by this Zelk API");
        EXPECT_TRUE(zelk::is(e, ErrNotSupported));
    }
}
