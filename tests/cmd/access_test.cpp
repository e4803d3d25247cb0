// zelk access: grants of the command's project, granting to a user or a group, and revoking
// by grant id, user or group.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Runs the access command against canned API replies and checks its exit code, its output and the
// requests it sent. The fixture registers one project, one role, two members, one group and three
// grants, which the tests share as their starting state. Each test then overrides a route or adds
// a write route before the run that depends on it, so the order of registrations and runs matters.
// Names given on the command line are resolved through these listings to the ids expected in
// request bodies and paths.
class AccessTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p1","name":"orders-api","slug":"orders-api"}]})"));
        api.On("GET", "/roles", Reply::json(200, R"({"roles":[{"key":"developer","name":"Developer"}]})"));
        api.On("GET", "/members", Reply::json(200, R"({"members":[
            {"id":1,"name":"Ada","email":"ada@example.com"},{"id":2,"name":"Grace","email":"g@example.com"}]})"));
        api.On("GET", "/groups", Reply::json(200, R"({"groups":[{"id":"g1","name":"platform-team"}]})"));
        api.On("GET", "/groups/g1", Reply::json(200, R"({"group":{"id":"g1","name":"platform-team"}})"));
        // The three grants differ in what identifies the subject: a1 has an email, a2 a name, and
        // a3 only the id 7, which is not in the member list either. User ids are numbers here and
        // group ids strings, so both forms must be handled.
        api.On("GET", "/projects/p1/access", Reply::json(200, R"({"grants":[
            {"id":"a1","subject_type":"user","subject_id":1,"subject_email":"ada@example.com","role":"developer"},
            {"id":"a2","subject_type":"group","subject_id":"g1","subject_name":"platform-team","role":"viewer"},
            {"id":"a3","subject_type":"user","subject_id":7,"role":"viewer"}],"can_manage":true})"));
    }
};

}  // namespace

TEST_F(AccessTest, List) {
    EXPECT_EQ(t.run({"access", "-p", "orders-api"}), 0);
    EXPECT_EQ(t.outText(),
              "ID   TYPE    SUBJECT           ROLE\n"
              "a1   user    ada@example.com   developer\n"
              "a2   group   platform-team     viewer\n"
              "a3   user    7                 viewer\n");

    // Registering the same route again replaces the fixture's reply for the runs below. With no
    // rows the columns shrink to their headings.
    api.On("GET", "/projects/p1/access", Reply::json(200, R"({"grants":[],"can_manage":false})"));
    test::TestApp e;
    EXPECT_EQ(e.run({"access", "ls", "-p", "orders-api"}), 0);
    EXPECT_EQ(e.outText(),
              "ID   TYPE   SUBJECT   ROLE\n"
              "No project access grants on orders-api; organization-wide roles apply.\n");
    test::TestApp j;
    // JSON output keeps the empty array and can_manage and adds the project, without the sentence
    // shown in the table. Comparing parsed values ignores spacing and key order.
    EXPECT_EQ(j.run({"access", "-p", "orders-api", "-o", "json"}), 0);
    EXPECT_EQ(Json::parse(j.outText()), Json::parse(R"({"project":"orders-api","grants":[],"can_manage":false})"));
}

TEST_F(AccessTest, Grant) {
    // The reply names the subject only by id, so the address in the confirmation has to come from
    // elsewhere.
    api.On("POST", "/projects/p1/access", Reply::json(201, R"({"grant":{"id":"a9","subject_type":"user",
        "subject_id":2,"role":"developer"}})"));
    test::TestApp u;
    EXPECT_EQ(u.run({"access", "grant", "g@example.com", "--role", "developer", "-p", "orders-api"}), 0);
    // The numeric member id 2 is sent as the string "2". Last() also requires the POST to be the
    // final request of the run.
    EXPECT_EQ(Json::parse(api.Last().Body),
              Json::parse(R"({"subject_type":"user","subject_id":"2","role":"developer"})"));
    EXPECT_EQ(u.outText(), "");
    EXPECT_EQ(u.errText(), "g@example.com has the role developer on orders-api.\n");

    test::TestApp g;
    // The group matches regardless of case, and the role's display name is sent as its key. The
    // POST route still answers with the user grant, so the group wording cannot be taken from that
    // reply.
    EXPECT_EQ(g.run({"access", "grant", "--group", "PLATFORM-TEAM", "--role", "Developer", "-p", "orders-api"}), 0);
    EXPECT_EQ(Json::parse(api.Last().Body),
              Json::parse(R"({"subject_type":"group","subject_id":"g1","role":"developer"})"));
    EXPECT_EQ(g.errText(), "group platform-team has the role developer on orders-api.\n");

    // Empties the request log, so the zero count at the end covers only the usage errors below.
    api.Reset();
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{"access", "grant", "--role", "developer"}, "Error: give either a USER or --group\n"},
        {{"access", "grant", "ada", "--group", "g", "--role", "developer"}, "Error: give either a USER or --group\n"},
        {{"access", "grant", "ada"}, "Error: give --role\n"},
        {{"access", "revoke", "ada", "--group", "g"}, "Error: give either a GRANT id or USER, or --group\n"},
        {{"access", "revoke"}, "Error: give either a GRANT id or USER, or --group\n"},
    };
    for (const auto& c : cases) {
        test::TestApp a;
        EXPECT_EQ(a.run(c.args), 2);
        EXPECT_EQ(a.errText(), c.err);
    }
    // Arguments are checked before any lookup, even of the project.
    EXPECT_EQ(api.Requests().size(), 0u);
}

TEST_F(AccessTest, Revoke) {
    api.On("DELETE", "/projects/p1/access/*", Reply::json(200, "{}"));
    struct Case {
        std::vector<std::string> args;
        const char* removed;  // grant id, or "" when the command fails
        const char* err;
        int code;
    };
    // The two failures differ: Grace is a member (id 2) without a grant, while nobody matches no
    // member. Both exit with 4.
    const Case cases[] = {
        {{"a3"}, "a3", "Removed the access of 7 on orders-api.\n", 0},
        {{"ADA@example.com"}, "a1", "Removed the access of ada@example.com on orders-api.\n", 0},
        {{"--group", "platform-team"}, "a2", "Removed the access of platform-team on orders-api.\n", 0},
        {{"Grace"}, "", "Error: access grant on orders-api for \"Grace\" not found\n", 4},
        {{"nobody"}, "", "Error: member \"nobody\" not found\n", 4},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"access", "rm", "-p", "orders-api", "--yes"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The log grows across cases, so a failing case is compared with the count before it:
        // after three removals, Grace must leave it at 3.
        int before = api.Count("DELETE", "/projects/p1/access/*");
        test::TestApp a;
        EXPECT_EQ(a.run(args), c.code) << c.args[0];
        EXPECT_EQ(a.errText(), c.err);
        if (*c.removed) {
            EXPECT_EQ(api.Last().Path, std::string("/projects/p1/access/") + c.removed);
        } else {
            EXPECT_EQ(api.Count("DELETE", "/projects/p1/access/*"), before);
        }
    }
    // A grant id needs no member listing.
    int members = api.Count("GET", "/members");
    test::TestApp id;
    EXPECT_EQ(id.run({"access", "revoke", "a1", "-p", "orders-api", "-y"}), 0);
    EXPECT_EQ(api.Count("GET", "/members"), members);

    api.On("GET", "/groups/g1", Reply::json(200, R"({"group":{"id":"g1","name":"platform-team"}})"));
    // Now the group still resolves but has no grant, which must fail like a user without one.
    api.On("GET", "/projects/p1/access", Reply::json(200, R"({"grants":[]})"));
    test::TestApp g;
    EXPECT_EQ(g.run({"access", "revoke", "--group", "platform-team", "-p", "orders-api", "-y"}), 4);
    EXPECT_EQ(g.errText(), "Error: access grant on orders-api for \"platform-team\" not found\n");

    // Without -y on a terminal the command asks first, and this input answers it.
    test::TestApp ask("y\n");
    ask.terminal = true;
    // Puts a1 back, since the empty list above would make the revoke fail before asking.
    api.On("GET", "/projects/p1/access", Reply::json(200, R"({"grants":[
        {"id":"a1","subject_type":"user","subject_id":1,"subject_email":"ada@example.com","role":"developer"}]})"));
    EXPECT_EQ(ask.run({"access", "revoke", "a1", "-p", "orders-api"}), 0);
    // The prompt ends without a line break, so the confirmation follows on the same line of
    // stderr.
    EXPECT_EQ(ask.errText(), "Remove the developer access of ada@example.com on orders-api [y/N] "
                             "Removed the access of ada@example.com on orders-api.\n");
}
