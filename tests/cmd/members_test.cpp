// zelk members: listing, role changes, and adding and removing members on single- and
// multi-tenant installations.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Runs the members commands against a scripted API and checks the exit code, stdout, stderr and
// the requests that arrived. The fixture registers the member list and one role; a test then picks
// the edition, adds the routes it expects to be written to, and runs the command. The edition must
// be set before add or rm runs, because it decides the endpoint. Registering a route again
// replaces its answer, which lets one test walk through several situations.
constexpr const char* kMembers = R"({"members":[
    {"id":1,"name":"Ada Lovelace","email":"ada@example.com","username":"ada","role":"admin",
     "groups":[{"id":"g1","name":"ops"},{"id":"g2","name":"dev"}]},
    {"id":2,"name":"Sam","email":"sam@example.com"}]})";

class MembersTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/members", Reply::json(200, kMembers));
        api.On("GET", "/roles", Reply::json(200, R"({"roles":[{"key":"viewer","name":"Viewer"}]})"));
    }
    // A 404 here is what marks a single-tenant installation: add then creates through /users and
    // rm deletes under /users, with no tenant in the path.
    void singleTenant() { api.On("GET", "/auth/permissions", Reply::json(404, R"({"message":"no route"})")); }
    // The tenant's id becomes part of the path, as in /tenants/t1/users. Passing an answer whose
    // tenant is null stands for a user with no organization selected.
    void multiTenant(const char* tenant = R"({"tenant":{"id":"t1","name":"Acme","slug":"acme"}})") {
        api.On("GET", "/auth/permissions", Reply::json(200, R"({"edition":"multi","permissions":[]})"));
        api.On("GET", "/tenant/current", Reply::json(200, tenant));
    }
    // Counts the writes recorded since the test began, so a zero proves that the runs so far
    // stopped before changing anything.
    int changes() {
        int n = 0;
        for (const auto& r : api.Requests())
            if (r.Method != "GET") n++;
        return n;
    }
};

}  // namespace

TEST_F(MembersTest, ListAndSetRole) {
    EXPECT_EQ(t.run({"members"}), 0);
    // Columns are as wide as their longest cell plus three spaces: the 12 characters of the first
    // name put EMAIL 15 characters after the start of NAME. The second member has no role and no
    // groups and gets a dash for both.
    EXPECT_EQ(t.outText(),
              "ID   NAME           EMAIL             ROLE    GROUPS\n"
              "1    Ada Lovelace   ada@example.com   admin   ops, dev\n"
              "2    Sam            sam@example.com   -       -\n");

    api.On("PUT", "/members/2/role", Reply::json(200, R"({"message":"ok","role":"viewer"})"));
    test::TestApp s;
    // The address matches without regard to case, and the message prints it as the API spells it.
    // The role may differ in case too, but the request carries its key.
    EXPECT_EQ(s.run({"members", "set-role", "SAM@example.com", "Viewer"}), 0);
    EXPECT_EQ(api.Last().Body, R"({"role":"viewer"})");
    EXPECT_EQ(s.outText(), "");
    EXPECT_EQ(s.errText(), "sam@example.com now has the role viewer.\n");

    test::TestApp j;
    // The member is addressed by id this time. With --quiet the confirmation on stderr goes away
    // while the JSON on stdout stays.
    EXPECT_EQ(j.run({"members", "set-role", "2", "viewer", "-o", "json", "--quiet"}), 0);
    EXPECT_EQ(Json::parse(j.outText())["role"], "viewer");
    EXPECT_EQ(j.errText(), "");

    test::TestApp nf;
    EXPECT_EQ(nf.run({"members", "set-role", "2", "owner"}), 4);
    EXPECT_EQ(nf.errText(), "Error: role \"owner\" not found\n");
}

TEST_F(MembersTest, AddOnSingleTenantCreatesTheAccount) {
    singleTenant();
    api.On("POST", "/users", Reply::json(201, R"({"user":{"id":9,"name":"grace","email":"grace@example.com",
        "username":"grace","role":"viewer"}})"));
    struct Case {
        const char* input;
        int code;
        const char* err;
    };
    // Eight characters are the least accepted, and the line end does not count: 1234567 plus its
    // newline is 8 bytes and still fails. Input that ends before a line is read is a read failure
    // with code 1, not a usage error with code 2.
    const Case cases[] = {
        {"", 1, "Error: read the password from stdin: EOF\n"},
        {"1234567\n", 2, "Error: the password needs at least 8 characters\n"},
        {" 234567\n", 2, "Error: the password needs at least 8 characters\n"},
        {"12345678\n", 0, "Created grace@example.com (grace) with the role viewer.\n"},
    };
    for (const auto& c : cases) {
        test::TestApp a(c.input);
        // The spaces around the address must be gone in the request. Without --name and --username
        // both are taken from the part before the @, here grace.
        EXPECT_EQ(a.run({"members", "add", " grace@example.com ", "--role", "viewer", "--password-stdin"}), c.code)
            << c.input;
        EXPECT_EQ(a.errText(), c.err) << c.input;
    }
    // One POST over four runs: the three refused inputs stopped before the API.
    EXPECT_EQ(api.Count("POST", "/users"), 1);
    EXPECT_EQ(Json::parse(api.Last().Body),
              Json::parse(R"({"name":"grace","username":"grace","email":"grace@example.com",
                              "password":"12345678","role":"viewer"})"));

    // Without a terminal and without --password-stdin nothing is created.
    test::TestApp noTerm;
    EXPECT_EQ(noTerm.run({"members", "add", "x@example.com"}), 2);
    EXPECT_EQ(noTerm.errText(), "Error: this installation creates the account directly: give its initial "
                                "password with --password-stdin\n");

    // On a terminal the password is asked for without echo.
    test::TestApp term;
    term.terminal = true;
    term.secrets = {"correct horse"};
    EXPECT_EQ(term.run({"members", "add", "x@example.com", "--name", "X Y", "--username", "xy"}), 0);
    EXPECT_EQ(term.prompts, std::vector<std::string>{"Initial password for x@example.com: "});
    // No --role was given, so the body has no role member at all rather than an empty one.
    EXPECT_EQ(Json::parse(api.Last().Body),
              Json::parse(R"({"name":"X Y","username":"xy","email":"x@example.com","password":"correct horse"})"));
}

TEST_F(MembersTest, AddOnMultiTenantInvites) {
    multiTenant();
    api.On("POST", "/tenants/t1/users", Reply::json(201, R"({"message":"Invitation sent.","action":"invited"})"));
    test::TestApp a;
    EXPECT_EQ(a.run({"members", "add", "new@example.com", "-o", "json"}), 0);
    EXPECT_EQ(api.Last().Body, R"({"email":"new@example.com"})");
    // The API's own message goes to stderr, which leaves stdout as plain JSON for scripts.
    EXPECT_EQ(a.errText(), "Invitation sent.\n");
    // The answer holds neither the address nor the organization: the command adds the first from
    // its argument and the second from the current tenant.
    EXPECT_EQ(Json::parse(a.outText()), Json::parse(R"({"email":"new@example.com","organization":"t1",
        "action":"invited","message":"Invitation sent."})"));

    // Checked before any request.
    test::TestApp bad;
    EXPECT_EQ(bad.run({"members", "add", " nobody "}), 2);
    EXPECT_EQ(bad.errText(), "Error: \"nobody\" is not an e-mail address\n");
}

TEST_F(MembersTest, AddAndRemoveNeedAnOrganization) {
    multiTenant(R"({"tenant":null})");
    test::TestApp a;
    EXPECT_EQ(a.run({"members", "add", "new@example.com"}), 2);
    EXPECT_EQ(a.errText(), "Error: no organization selected: switch to an organization in the console first\n");
    test::TestApp r;
    EXPECT_EQ(r.run({"members", "rm", "sam", "--yes"}), 2);  // the one member named Sam
    EXPECT_EQ(r.errText(), "Error: no organization selected: switch to an organization in the console first\n");

    // The edition still says multi, so a missing tenant route is reported as an unsupported API
    // with code 4 and is not taken for a single-tenant installation.
    api.On("GET", "/tenant/current", Reply::json(404, R"({"message":"no route"})"));
    test::TestApp old;
    EXPECT_EQ(old.run({"members", "add", "new@example.com"}), 4);
    EXPECT_EQ(old.errText(), "Error: not supported by this Zelk API\n");
    EXPECT_EQ(changes(), 0);
}

TEST_F(MembersTest, Remove) {
    multiTenant();
    api.On("DELETE", "/tenants/t1/users/2", Reply::json(200, "{}"));
    test::TestApp noTerm;
    // Without a terminal there is nobody to ask, so rm needs --yes and otherwise ends with code 2.
    EXPECT_EQ(noTerm.run({"members", "rm", "sam@example.com"}), 2);
    EXPECT_EQ(changes(), 0);
    test::TestApp yes;
    EXPECT_EQ(yes.run({"members", "rm", "sam@example.com", "-y"}), 0);
    EXPECT_EQ(yes.errText(), "Removed sam@example.com from the organization.\n");
    EXPECT_EQ(api.Count("DELETE", "/tenants/t1/users/2"), 1);

    // From here the same API answers as single-tenant: rm deletes the account itself under
    // /users/1 instead of a membership under /tenants/t1, and its wording changes with that.
    singleTenant();
    api.On("DELETE", "/users/1", Reply::json(200, "{}"));
    test::TestApp declined("n\n");
    declined.terminal = true;
    EXPECT_EQ(declined.run({"members", "rm", "ada"}), 1);
    EXPECT_EQ(declined.errText(), "Delete the account ada@example.com [y/N] Aborted.\n");
    test::TestApp single;
    EXPECT_EQ(single.run({"members", "rm", "ada", "--yes"}), 0);
    EXPECT_EQ(single.errText(), "Deleted ada@example.com.\n");
    // A count of one shows that the declined run sent no DELETE.
    EXPECT_EQ(api.Count("DELETE", "/users/1"), 1);
}

// A member whose id comes as a number that is not an integer is addressed by the shortest text
// of that number, the last of a repeated key winning, whatever other members were read before.
TEST_F(MembersTest, IdsSentAsNumbersAreTheirValues) {
    // The second id wins over 4.2e1, and 43.0 goes into the path as 43, without its fraction.
    api.On("GET", "/members", Reply::json(200, R"({"members":[{"id":4.2e1,"id":43.0,"email":"ann@example.com"}]})"));
    api.On("PUT", "/members/43/role", Reply::json(200, R"({"message":"ok","role":"viewer"})"));
    EXPECT_EQ(t.run({"members", "set-role", "ann@example.com", "viewer"}), 0) << t.errText();
    EXPECT_EQ(api.Last().Method + " " + api.Last().Path, "PUT /members/43/role");

    // 4.25e1 and 42.5 are two spellings of one value and must both give 42.5, so the id cannot be
    // the raw text of the answer.
    api.On("GET", "/members", Reply::json(200, R"({"members":[{"id":4.25e1,"email":"a@example.com"},{"id":42.5,"email":"b@example.com"}]})"));
    test::TestApp j;
    EXPECT_EQ(j.run({"members", "ls", "-o", "json"}), 0);
    const Json listed = Json::parse(j.outText());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], "42.5");
    EXPECT_EQ(listed[1]["id"], "42.5");
}
