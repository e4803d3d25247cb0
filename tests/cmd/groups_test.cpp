// zelk groups: the listing and group view, create and update bodies, and member changes
// whose lookups all come before the first change.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// The second project grant has no project_name, so the view has to fall back on its id, p2.
constexpr const char* kTeam = R"({"group":{"id":"g1","name":"platform-team","role":"developer",
    "members":[{"id":1,"name":"Ada","email":"ada@example.com","source":"sso"}],
    "projects":[{"id":"a1","project_id":"p1","project_name":"shop","role":"viewer"},
                {"id":"a2","project_id":"p2","role":"developer"}]}})";

class GroupsTest : public test::LoggedInTest {
protected:
    // Commands take names, so the group, member and role lists are needed to turn them into ids
    // and keys. The group "empty" has neither a role nor counts, which the listing shows as a dash
    // and zeros.
    void SetUp() override {
        api.On("GET", "/groups", Reply::json(200, R"({"groups":[
            {"id":"g1","name":"platform-team","role":"developer","member_count":1,"project_grants":2},
            {"id":"g2","name":"empty"}]})"));
        api.On("GET", "/groups/g1", Reply::json(200, kTeam));
        api.On("GET", "/members", Reply::json(200, R"({"members":[
            {"id":1,"name":"Ada","email":"ada@example.com"},{"id":2,"name":"Grace","email":"g@example.com",
             "username":"grace"}]})"));
        api.On("GET", "/roles", Reply::json(200, R"({"roles":[{"key":"viewer","name":"Viewer"}]})"));
    }
};

}  // namespace

TEST_F(GroupsTest, ListAndView) {
    EXPECT_EQ(t.run({"groups"}), 0);
    EXPECT_EQ(t.outText(),
              "ID   NAME            ROLE        MEMBERS   PROJECTS\n"
              "g1   platform-team   developer   1         2\n"
              "g2   empty           -           0         0\n");
    // Each further command gets an app of its own, so its captured output does not mix with that
    // of the one before.
    test::TestApp g;
    // Group names match without regard to case: PLATFORM-TEAM is found in the list as g1, and the
    // view is then read from /groups/g1.
    EXPECT_EQ(g.run({"groups", "get", "PLATFORM-TEAM"}), 0);
    EXPECT_EQ(g.outText(),
              "ID:         g1\n"
              "Name:       platform-team\n"
              "Role:       developer\n"
              "Projects:   shop (viewer), p2 (developer)\n"
              "\n"
              "MEMBER   NAME   EMAIL             SOURCE\n"
              "1        Ada    ada@example.com   sso\n");
}

TEST_F(GroupsTest, CreateAndUpdateBodies) {
    api.On("POST", "/groups", Reply::json(201, R"({"group":{"id":"g9","name":"G"}})"));
    test::TestApp c;
    EXPECT_EQ(c.run({"groups", "create", "G"}), 0);
    // Compared as exact text, so a field whose flag was not given must be absent, not sent as null
    // or empty.
    EXPECT_EQ(api.Last().Body, R"({"name":"G"})");
    EXPECT_EQ(c.errText(), "Created group G (g9).\n");
    test::TestApp c2;
    EXPECT_EQ(c2.run({"groups", "create", "G", "--description", "", "--role", "VIEWER"}), 0);
    // A flag given with an empty value differs from one left out: the description is sent as "".
    // The role is looked up without regard to case and sent as the key the server lists, "viewer".
    EXPECT_EQ(api.Last().Body, R"({"name":"G","description":"","role":"viewer"})");

    api.On("PUT", "/groups/g1", Reply::json(200, R"({"group":{"id":"g1","name":"platform-team"}})"));
    test::TestApp u;
    // An empty role is accepted without a match in the role list and is sent on as an empty
    // string. The view printed afterwards shows the server's answer, which has no role and so
    // gives a dash.
    EXPECT_EQ(u.run({"groups", "update", "platform-team", "--role", ""}), 0);
    EXPECT_EQ(api.Last().Body, R"({"role":""})");
    EXPECT_NE(u.outText().find("Role:       -\n"), std::string::npos) << u.outText();
    EXPECT_EQ(u.errText(), "Updated group platform-team.\n");

    // Clears both replies and recorded requests. The update without any setting must be refused
    // before the group name is looked up, so the count has to stay at zero.
    api.Reset();
    test::TestApp none;
    EXPECT_EQ(none.run({"groups", "update", "platform-team"}), 2);
    EXPECT_EQ(none.errText(), "Error: give --name, --description or --role\n");
    EXPECT_EQ(api.Requests().size(), 0u);
}

TEST_F(GroupsTest, MemberChanges) {
    api.On("POST", "/groups/g1/members", Reply::json(200, R"({"group":{"id":"g1","name":"platform-team",
        "members":[{"id":1},{"id":2}]}})"));
    test::TestApp add;
    // One member is given by email address and the other in capitals, and both are found. The ids
    // are numbers in the member list but go out as strings, in the order of the arguments.
    EXPECT_EQ(add.run({"groups", "add-member", "platform-team", "ada@example.com", "GRACE"}), 0);
    EXPECT_EQ(api.Last().Body, R"({"user_ids":["1","2"]})");
    EXPECT_EQ(add.errText(), "platform-team has 2 members.\n");

    // A user that matches nothing adds nobody.
    test::TestApp miss;
    EXPECT_EQ(miss.run({"groups", "add-member", "platform-team", "ada@example.com", "nobody"}), 4);
    EXPECT_EQ(miss.errText(), "Error: member \"nobody\" not found\n");
    // The one request counted is the successful call above. The email address in the failed call
    // did match, yet nothing was sent for it.
    EXPECT_EQ(api.Count("POST", "/groups/g1/members"), 1);

    // One removal per member; a refusal leaves the earlier ones done.
    api.On("DELETE", "/groups/g1/members/1", Reply::json(200, R"({"group":{"id":"g1","name":"platform-team",
        "members":[{"id":2}]}})"));
    api.On("DELETE", "/groups/g1/members/2", Reply::json(403, R"({"message":"forbidden"})"));
    test::TestApp rm;
    // Ada is removed first and succeeds, then Grace is refused with 403, which sets the exit
    // status to 3.
    EXPECT_EQ(rm.run({"groups", "rm-member", "platform-team", "ada", "grace"}), 3);
    EXPECT_EQ(api.Count("DELETE", "/groups/g1/members/1"), 1);
    test::TestApp rm1;
    // A member may also be given by id, and remove-member is another name for rm-member. The
    // canned member list does not change, so Ada can be removed a second time. The reported count
    // is taken from the reply, which holds one member.
    EXPECT_EQ(rm1.run({"groups", "remove-member", "platform-team", "1"}), 0);
    EXPECT_EQ(rm1.errText(), "platform-team has 1 member.\n");

    api.On("DELETE", "/groups/g1", Reply::json(200, "{}"));
    test::TestApp del;
    // The reply is an empty object, so the name in the notice cannot come from it.
    EXPECT_EQ(del.run({"groups", "rm", "platform-team", "--yes"}), 0);
    EXPECT_EQ(del.errText(), "Deleted group platform-team.\n");
}
