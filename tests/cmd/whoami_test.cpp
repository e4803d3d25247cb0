// zelk whoami against the fake API, and the error hints of a rejected token end to end.
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/timefmt.hpp"

using namespace zelk;
using namespace std::chrono;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;

namespace {

// Runs `zelk whoami` against the fake server, which answers for the user, the permissions and the
// organization. The user's answer decides the outcome: if it fails, the command fails. The other
// two only add lines, so a 404 there drops them quietly and another failure drops them with a
// warning. login() saves the context that supplies address, token and expiry, and must come before
// run(); ZELK_TOKEN and ZELK_API_URL then override parts of it. Expected tables are rebuilt with
// kv(), so a test lists just keys and values.
const char* kMe = R"({"id":5,"name":"Alice A","username":"alice","email":"a@example.com"})";

// Key/value lines as the table view aligns them.
std::string kv(const std::vector<std::pair<std::string, std::string>>& lines) {
    // The width is that of the longest key with its colon, and three blanks follow it. With
    // "Project access" w is 15, so "Role" gets 15 - 4 - 1 + 3 = 13 blanks and both values start at
    // column 18. The width depends on the lines present, so a missing line can move all the
    // others.
    size_t w = 0;
    for (const auto& [k, v] : lines) w = std::max(w, k.size() + 1);
    std::string out;
    for (const auto& [k, v] : lines) out += k + ":" + std::string(w - k.size() - 1 + 3, ' ') + v + "\n";
    return out;
}

class WhoamiTest : public test::CommandTest {
protected:
    // Cut to whole seconds, so that the expected text is the same whether or not the saved form
    // keeps fractions.
    system_clock::time_point expiry = time_point_cast<seconds>(system_clock::now() + hours(5));

    // A context saved by a password login (token id 9).
    void login(std::optional<system_clock::time_point> exp) { saveContext({api.URL(), "tok", "9", exp, "alice"}); }
};

}  // namespace

TEST_F(WhoamiTest, TableViews) {
    struct Case {
        const char* name;
        Reply perms;
        Reply tenant;
        std::vector<std::pair<std::string, std::string>> tail;  // lines after Context
        const char* err;
    };
    // Slightly less than five hours remain when the command runs, and the view is still expected
    // to say 5h.
    const std::string expires = util::formatRFC3339Local(expiry) + " (in 5h)";
    // Permissions come out sorted ("b","a" gives "a, b"), and an empty list shows as a dash. The
    // slug is shown only where it differs from the name. Projects may arrive as an object or as an
    // empty array; the latter gives no Project access line. Without token_scoped the token counts
    // as having all the user's permissions. The last two cases print the same table, and differ
    // only in the warnings on standard error.
    const Case cases[] = {
        {"organisation with its own slug",
         Reply::json(200, R"({"role":"admin","permissions":["b","a"],"projects":{"p1":["x"]}})"),
         Reply::json(200, R"({"tenant":{"id":1,"name":"Acme","slug":"acme"}})"),
         {{"Organization", "Acme (acme)"},
          {"Token expires", expires},
          {"Role", "admin"},
          {"Token", "all permissions of the user"},
          {"Permissions", "a, b"},
          {"Project access", "1 project(s) with extra permissions"}},
         ""},
        {"slug equal to the name, scoped token",
         Reply::json(200, R"({"role":"dev","permissions":["logs.view"],"token_scoped":true,"projects":[]})"),
         Reply::json(200, R"({"tenant":{"name":"acme","slug":"acme"}})"),
         {{"Organization", "acme"},
          {"Token expires", expires},
          {"Role", "dev"},
          {"Token", "scoped"},
          {"Permissions", "logs.view"}},
         ""},
        {"no organisation, platform administrator without role",
         Reply::json(200, R"({"platform_admin":true,"permissions":[]})"), Reply::json(200, R"({"tenant":null})"),
         {{"Organization", "platform (no organization)"},
          {"Token expires", expires},
          {"Role", "(platform administrator)"},
          {"Token", "all permissions of the user"},
          {"Permissions", "-"}},
         ""},
        {"older server", Reply::json(404, "{}"), Reply::json(404, "{}"), {{"Token expires", expires}}, ""},
        {"failures warn", Reply::json(500, R"({"message":"p"})"), Reply::json(403, R"({"message":"t"})"),
         {{"Token expires", expires}},
         "Warning: could not read the permissions: GET /auth/permissions: 500 p\n"
         "Warning: could not read the organization: GET /tenant/current: 403 t\n"},
    };
    // Once is enough for all cases: the context is saved on the client's side, and api.Reset() in
    // the loop does not touch it.
    login(expiry);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the requests of the case before, so the check of the Authorization headers below
        // sees this run's alone.
        api.Reset();
        api.On("GET", "/auth/me", Reply::json(200, kMe));
        api.On("GET", "/auth/permissions", c.perms);
        api.On("GET", "/tenant/current", c.tenant);
        test::TestApp t;
        // The -q does not silence the warnings: the last case still expects both of them, with
        // exit code 0.
        EXPECT_EQ(t.run({"whoami", "-q"}), 0);
        // These five come from the user's answer and the saved context, so they are the same in
        // each case, even when the other two requests fail.
        std::vector<std::pair<std::string, std::string>> lines = {
            {"User", "alice"}, {"Name", "Alice A"}, {"E-mail", "a@example.com"}, {"API", api.URL()}, {"Context", "dev"}};
        lines.insert(lines.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(t.outText(), kv(lines));
        EXPECT_EQ(t.errText(), c.err);
        for (const auto& r : api.Requests()) EXPECT_EQ(r.Header("Authorization"), "Bearer tok");
    }
}

TEST_F(WhoamiTest, JSONView) {
    login(expiry);
    api.On("GET", "/auth/me", Reply::json(200, R"({"id":"u1","username":"bob"})"));
    // Leaves out the role, platform_admin and token_scoped on purpose: the flags are expected as
    // false, while the role gets no key at all.
    api.On("GET", "/auth/permissions", Reply::json(200, R"({"edition":"multi","permissions":["z","a"]})"));
    api.On("GET", "/tenant/current", Reply::json(200, R"({})"));
    test::TestApp t;
    EXPECT_EQ(t.run({"whoami", "-o", "json"}), 0);
    // Compared as a whole, so key order and indentation count too. An answer without a tenant
    // gives a null organization, a user without name or e-mail gives empty strings, and the expiry
    // is written by formatRFC3339 rather than the local form used in the table.
    EXPECT_EQ(t.outText(), "{\n"
                           "  \"api_url\": \"" + api.URL() + "\",\n"
                           "  \"context\": \"dev\",\n"
                           "  \"organization\": null,\n"
                           "  \"permissions\": {\n"
                           "    \"edition\": \"multi\",\n"
                           "    \"platform_admin\": false,\n"
                           "    \"organization\": false,\n"
                           "    \"permissions\": [\n      \"a\",\n      \"z\"\n    ],\n"
                           "    \"token_scoped\": false\n"
                           "  },\n"
                           "  \"token_expires_at\": \"" + util::formatRFC3339(expiry) + "\",\n"
                           "  \"user\": {\n    \"id\": \"u1\",\n    \"name\": \"\",\n    \"username\": \"bob\",\n"
                           "    \"email\": \"\"\n  }\n"
                           "}\n");
}

TEST_F(WhoamiTest, EnvironmentOverrides) {
    // Saved without an expiry, which the table shows as "never" and JSON shows by leaving the key
    // out. That makes "Token expires" a sign of whether the command still takes the token for the
    // login's own.
    login(std::nullopt);
    api.On("GET", "/auth/me", Reply::json(200, kMe));
    api.On("GET", "/auth/permissions", Reply::json(404, "{}"));
    api.On("GET", "/tenant/current", Reply::json(404, "{}"));
    const std::vector<std::pair<std::string, std::string>> head = {
        {"User", "alice"}, {"Name", "Alice A"}, {"E-mail", "a@example.com"}, {"API", api.URL()}};
    {
        // The saved token without expiry.
        test::TestApp t;
        EXPECT_EQ(t.run({"whoami"}), 0);
        auto lines = head;
        lines.push_back({"Context", "dev"});
        lines.push_back({"Token expires", "never"});
        EXPECT_EQ(t.outText(), kv(lines));
        test::TestApp j;
        EXPECT_EQ(j.run({"whoami", "-o", "json"}), 0);
        EXPECT_EQ(j.outText().find("token_expires_at"), std::string::npos);
    }
    {
        // Another token: not the login's own, so no expiry line.
        EnvGuard e("ZELK_TOKEN", "other");
        test::TestApp t;
        EXPECT_EQ(t.run({"whoami"}), 0);
        auto lines = head;
        lines.push_back({"Context", "(environment)"});
        EXPECT_EQ(t.outText(), kv(lines));
        // Shows that the variable's token was really sent, not just that the Context line changed.
        EXPECT_EQ(api.Last().Header("Authorization"), "Bearer other");
    }
    {
        // Only the address, and the saved one: the login token is still the one in use.
        EnvGuard e("ZELK_API_URL", api.URL().c_str());
        // Context names the environment as soon as one variable is set, yet the expiry line stays,
        // because it follows the token and not the source of the address.
        test::TestApp t;
        EXPECT_EQ(t.run({"whoami"}), 0);
        auto lines = head;
        lines.push_back({"Context", "(environment)"});
        lines.push_back({"Token expires", "never"});
        EXPECT_EQ(t.outText(), kv(lines));
    }
}

TEST_F(WhoamiTest, Failures) {
    test::TestApp none;
    EXPECT_EQ(none.run({"whoami"}), 3);
    EXPECT_EQ(none.errText(), "Error: not logged in: run `zelk login`, or set ZELK_API_URL and ZELK_TOKEN\n");
    // The extra word is refused as a usage error, code 2, although this app is not logged in
    // either, which would give 3.
    EXPECT_EQ(none.run({"whoami", "x"}), 2);

    login(expiry);
    api.On("GET", "/auth/me", Reply::json(500, R"({"message":"down"})"));
    test::TestApp t;
    // Code 8 is for the server's failure, apart from 3 for a missing or rejected login. The error
    // is the only line, with no warnings about the other two answers, and standard output stays
    // empty rather than holding half a table.
    EXPECT_EQ(t.run({"whoami"}), 8);
    EXPECT_EQ(t.errText(), "Error: GET /auth/me: 500 down\n");
    EXPECT_EQ(t.outText(), "");
}

// A 401 on a context whose password-login token has expired names the expiry and the way back
// in; with another token in use the general hint stands.
TEST_F(WhoamiTest, RejectedTokenHints) {
    // In whole seconds, like expiry, since the hint below must repeat this very time.
    auto expired = time_point_cast<seconds>(system_clock::now() - hours(24));
    login(expired);
    api.On("GET", "/auth/me", Reply::json(401, R"({"message":"Unauthenticated."})"));
    test::TestApp t;
    EXPECT_EQ(t.run({"whoami"}), 3);
    EXPECT_EQ(t.errText(), "Error: GET /auth/me: 401 Unauthenticated.\n"
                           "The API token of context \"dev\" expired on " + util::formatRFC3339Local(expired) +
                               ": log in again (zelk login " + api.URL() + " --with-password).\n");

    // Set only after the first run and in force until the test ends. The saved context is still
    // expired, but its expiry says nothing about this token, so the hint must not mention it.
    EnvGuard e("ZELK_TOKEN", "other");
    test::TestApp other;
    EXPECT_EQ(other.run({"whoami"}), 3);
    EXPECT_EQ(other.errText(), "Error: GET /auth/me: 401 Unauthenticated.\n"
                               "The token was rejected: run `zelk login` again or check ZELK_TOKEN.\n");
}

// An id sent as a number that is not an integer is the shortest text of its double, the last of
// a repeated key winning; a member of an error answer that is not used is only checked, so a
// number past the doubles in it leaves the message as the server wrote it.
TEST_F(WhoamiTest, AnswersAreReadByTheirValues) {
    login(std::nullopt);
    // The first id is 42 and the second 43.0; the second wins and is printed as "43", without a
    // fraction.
    api.On("GET", "/auth/me", Reply::json(200, R"({"id":4.2e1,"id":43.0,"name":"ann"})"));
    api.On("GET", "/auth/permissions", Reply::json(404, "{}"));
    api.On("GET", "/tenant/current", Reply::json(404, "{}"));
    test::TestApp t;
    EXPECT_EQ(t.run({"whoami", "-o", "json"}), 0);
    EXPECT_NE(t.outText().find("\"user\": {\n    \"id\": \"43\",\n    \"name\": \"ann\""), std::string::npos) << t.outText();

    // Replaces the reply above on the same path. A double ends near 1.8e308, so 1e400 does not
    // fit; were it converted, reading the answer could fail and the message "boom" be lost.
    api.On("GET", "/auth/me", Reply::json(500, R"({"message":"boom","data":{"limit":1e400}})"));
    test::TestApp e;
    EXPECT_EQ(e.run({"whoami"}), 8);
    EXPECT_EQ(e.errText(), "Error: GET /auth/me: 500 boom\n");
}
