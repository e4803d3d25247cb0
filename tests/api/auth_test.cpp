// Auth, token and permission operations of the API client against the fake server.
#include <gtest/gtest.h>

#include "api/auth/auth.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/permissions/permissions.hpp"
#include "support/api_fixture.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::FakeAPI;
using test::Reply;

namespace {

// The token given here is what the Authorization checks below rest on: CreateToken must send
// "Bearer tok", while Login and ServerVersion, called through the same client, must send no such
// header.
struct Fixture : test::ApiFixture {
    Fixture() : ApiFixture(api::Options{.Token = "tok", .Retries = -1}) {}
};

// Runs the JSON conversion alone, with no request behind it. An exception from parse or get_to
// passes through to the caller, which the "permissions":"all" case relies on.
api::Permissions permsOf(const char* json) {
    api::Permissions p;
    Json::parse(json).get_to(p);
    return p;
}

}  // namespace

// The body is compared as parsed JSON, so member order does not matter, but an extra member would
// fail. That is how the first call proves an empty code leaves two_factor_code out altogether
// instead of sending "".
TEST(AuthOps, LoginSendsTheCodeOnlyWhenGiven) {
    Fixture f;
    f.api.On("POST", "/auth/login", Reply::json(200, R"({"token":"s","user":{"id":1,"username":"al"}})"));
    auto r = api::Login(f.client, {}, "al", "pw", "");
    EXPECT_EQ(r.Token, "s");
    // The server sends the id as the number 1 and it is read back as the text "1".
    EXPECT_EQ(r.User.ID.String(), "1");
    auto req = f.api.Last();
    EXPECT_EQ(Json::parse(req.Body), Json::parse(R"({"login":"al","password":"pw"})"));
    EXPECT_FALSE(req.HasHeader("Authorization"));  // a login carries no token

    api::Login(f.client, {}, "al", "pw", "123");
    EXPECT_EQ(Json::parse(f.api.Last().Body)["two_factor_code"], "123");
}

TEST(AuthOps, LoginSecondFactor) {
    Fixture f;
    // The demand for a code arrives with status 200, so Login has to find it in the body; the
    // status alone looks like success.
    f.api.On("POST", "/auth/login", Reply::json(200, R"({"requires_2fa":true})"));
    try {
        api::Login(f.client, {}, "al", "pw", "");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_TRUE(is(e, api::ErrTwoFactorRequired));
        EXPECT_STREQ(e.what(), "two-factor authentication code required");
    }
    // A token wins over the demand.
    f.api.On("POST", "/auth/login", Reply::json(200, R"({"requires_2fa":true,"token":"s"})"));
    // With both members in the reply, a token present means the login is complete, so requires_2fa
    // is ignored and nothing is thrown.
    EXPECT_EQ(api::Login(f.client, {}, "al", "pw", "").Token, "s");
    // A wrong password is the server's own error.
    f.api.On("POST", "/auth/login", Reply::json(422, R"({"message":"These credentials do not match."})"));
    EXPECT_THROW(api::Login(f.client, {}, "al", "pw", ""), api::APIError);
}

TEST(AuthOps, ReadsOfTheOtherOperations) {
    Fixture f;
    f.api.On("GET", "/version", Reply::json(200, R"({"version":"1.2.3"})"));
    f.api.On("GET", "/settings", Reply::json(200, R"({"executor_images":[
        {"id":1,"runtime":"node","version":"20","is_default":true,"sort_order":2,"eol_at":"2026-04-30"}]})"));
    f.api.On("GET", "/tenant/current", Reply::json(200, R"({"tenant":{"id":4,"name":"Acme","slug":"acme"}})"));
    f.api.On("POST", "/tokens", Reply::json(201, R"({"data":{"plain_token":"p","token":{"id":2,"name":"n"}}})"));

    EXPECT_EQ(api::ServerVersion(f.client, {}), "1.2.3");
    // The client holds a token, yet the version request must go out without it.
    EXPECT_FALSE(f.api.Last().HasHeader("Authorization"));
    auto images = api::ExecutorImages(f.client, {});
    ASSERT_EQ(images.size(), 1u);
    // Comparing the dumped text also fixes the order of the members and shows the id leaving as
    // the string "1" though it came in as a number.
    EXPECT_EQ(Json(images[0]).dump(),
              R"({"id":"1","runtime":"node","version":"20","is_default":true,"sort_order":2,"eol_at":"2026-04-30"})");
    auto t = api::CurrentTenant(f.client, {});
    // ASSERT stops the test here when there is no tenant, so the dereference below is not reached.
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Slug, "acme");
    auto created = api::CreateToken(f.client, {}, {.Name = "n"});
    EXPECT_EQ(created.PlainToken, "p");
    EXPECT_EQ(created.Token.ID.String(), "2");
    EXPECT_EQ(f.api.Last().Body, R"({"name":"n"})");
    EXPECT_EQ(f.api.Last().Header("Authorization"), "Bearer tok");

    // No tenant member, or null: a caller outside any organisation.
    f.api.On("GET", "/tenant/current", Reply::json(200, R"({})"));
    EXPECT_FALSE(api::CurrentTenant(f.client, {}));
}

// A 404 on either of these endpoints is reported as ErrNotSupported, so callers can tell a server
// without the feature from one that failed.
TEST(AuthOps, OlderServersLackPermissionsAndTenant) {
    Fixture f;
    f.api.On("GET", "/auth/permissions", Reply::json(404, "{}"));
    f.api.On("GET", "/tenant/current", Reply::json(404, "{}"));
    // The unary plus turns each captureless lambda into a plain function pointer. Without it the
    // two closures have different types and the braced list has no single element type to deduce.
    for (auto op : {+[](const api::Client& c) { api::GetPermissions(c, {}); },
                    +[](const api::Client& c) { api::CurrentTenant(c, {}); }}) {
        try {
            op(f.client);
            FAIL() << "no error";
        } catch (const std::exception& e) {
            EXPECT_TRUE(is(e, api::ErrNotSupported)) << e.what();
        }
    }
    // Other failures stay what they are.
    f.api.On("GET", "/auth/permissions", Reply::json(403, "{}"));
    try {
        api::GetPermissions(f.client, {});
    } catch (const std::exception& e) {
        EXPECT_FALSE(is(e, api::ErrNotSupported));
        EXPECT_TRUE(api::IsUnauthorized(e));
    }
}

TEST(Permissions, ReadingAndSorting) {
    Fixture f;
    f.api.On("GET", "/auth/permissions",
             Reply::json(200, R"({"role":"dev","permissions":["z","a","m"],"projects":{"p1":["x"]}})"));
    auto p = api::GetPermissions(f.client, {});
    // The server sends z, a, m; the keys come back sorted.
    EXPECT_EQ(p.Keys, (std::vector<std::string>{"a", "m", "z"}));
    EXPECT_EQ(p.Projects.at("p1"), std::vector<std::string>{"x"});

    // Grants in any other form read as none; other members must have their types.
    for (const char* projects : {"[]", "null", "\"x\"", R"({"p1":"notalist"})"})
        EXPECT_TRUE(permsOf((std::string(R"({"projects":)") + projects + "}").c_str()).Projects.empty()) << projects;
    // Unlike projects, a permissions member of the wrong type is an error and is not read as an
    // empty list.
    EXPECT_THROW(permsOf(R"({"permissions":"all"})"), std::exception);
}

// The table fixes how the grants combine. A platform admin holds every key asked for here unless
// the token is scoped, and then the listed permissions decide. A listed "*" grants any key, and
// other keys must match whole, so "a.bc" does not grant "a.b". Project grants count just for the
// project asked about, and "*" among them is no wildcard.
TEST(Permissions, Has) {
    struct Case {
        const char* json;
        const char* key;
        // Empty when the question is asked outside a project; a grant under p1 then does not
        // count.
        const char* project;
        bool want;
    };
    const Case cases[] = {
        {R"({"platform_admin":true})", "audit.view", "", true},
        {R"({"platform_admin":true,"token_scoped":true})", "audit.view", "", false},
        {R"({"platform_admin":true,"token_scoped":true,"permissions":["audit.view"]})", "audit.view", "", true},
        {R"({"permissions":["*"]})", "anything", "", true},
        {R"({"permissions":["a.b"]})", "a.b", "p1", true},
        {R"({"permissions":["a.bc"]})", "a.b", "", false},
        {R"({"projects":{"p1":["deploy"]}})", "deploy", "p1", true},
        {R"({"projects":{"p1":["deploy"]}})", "deploy", "", false},
        {R"({"projects":{"p1":["deploy"]}})", "deploy", "p2", false},
        {R"({"projects":{"p1":["*"]}})", "deploy", "p1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.json) + " " + c.key + " " + c.project);
        EXPECT_EQ(permsOf(c.json).Has(c.key, c.project), c.want);
    }
}

TEST(TokenPresets, DeployCreateExtendsACopy) {
    const auto& deploy = api::deployAbilities();
    const auto& create = api::deployCreateAbilities();
    ASSERT_EQ(deploy.size(), 6u);
    // These sizes are asserted before std::equal, whose three-iterator form reads as many elements
    // from create as deploy has and would run past the end of a shorter list.
    ASSERT_EQ(create.size(), 7u);
    EXPECT_TRUE(std::equal(deploy.begin(), deploy.end(), create.begin()));
    EXPECT_EQ(create.back(), "projects.create");
    // Asked for again after the longer list exists: had "projects.create" been appended to the
    // shared deploy list, this would be 7.
    EXPECT_EQ(api::deployAbilities().size(), 6u);
    EXPECT_EQ(api::terraformAbilities().size(), 8u);
}
