// The access-control client: lenient role and group decoding, the role, member and group
// lookups, permission expansion, and the paths and bodies of the changing requests.
#include <gtest/gtest.h>

#include "api/access/access.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

using namespace zelk;
using namespace zelk::api;
using test::errorText;
using test::FakeAPI;
using test::Reply;

namespace {

// Has the form of an id, so FindGroup fetches it directly before it thinks of the list. The
// FindGroup test changes the last character to B for an id that no group has.
constexpr const char* kULID = "01HZX3K9V8QW4T7M2N5P6R8S0A";

using AccessClient = test::ApiTest;

Member member(const char* id, const char* name, const char* email, const char* username = "") {
    Member m;
    m.ID.value = id;
    m.Name = name;
    m.Email = email;
    m.Username = username;
    return m;
}

}  // namespace

TEST(AccessTypes, RolePermissionsReadLeniently) {
    struct Case {
        const char* raw;  // the role's permissions member, or nullptr for none
        std::vector<std::string> want;
    };
    // An array gives its strings and drops other items; an object gives its values only when they
    // are all strings, so one nested object empties the result. Anything else reads as no
    // permissions. The wanted lists are sorted, whatever order the server sent.
    const Case cases[] = {
        {nullptr, {}},
        {"null", {}},
        {R"("logs.view")", {}},
        {"7", {}},
        {R"(["logs.view","env.view"])", {"env.view", "logs.view"}},
        {R"(["b",1,null,"a"])", {"a", "b"}},
        {R"({"0":"logs.view","3":"env.view"})", {"env.view", "logs.view"}},
        {R"({"0":"logs.view","1":{"x":1}})", {}},
        {R"([])", {}},
    };
    for (const auto& c : cases) {
        std::string body = R"({"key":"r","name":"R","builtin":true)";
        // A null `raw` leaves the member out altogether, which is a different input from the
        // "null" case, where it is present with a JSON null.
        if (c.raw) body += std::string(R"(,"permissions":)") + c.raw;
        body += "}";
        Role r = Json::parse(body).get<Role>();
        EXPECT_EQ(r.Permissions, c.want) << body;
        EXPECT_EQ(r.Key, "r");
        EXPECT_TRUE(r.Builtin);
        // Never null when printed.
        EXPECT_TRUE(Json(r)["permissions"].is_array()) << body;
    }
}

TEST(AccessTypes, GroupCountsMembersAndListsStayLists) {
    Group g = Json::parse(R"({"id":"g1","name":"ops","description":null,"role":null,
        "members":[{"id":1},{"id":"2"},{"id":3}]})").get<Group>();
    // Without member_count the number comes from the length of members, here 3, with ids given as
    // numbers and as text. When both are there, member_count wins: 9 below, against a single
    // listed member.
    EXPECT_EQ(g.MemberCount, 3);
    EXPECT_EQ(g.Description, "");
    EXPECT_EQ(g.Role, "");
    EXPECT_EQ(Json::parse(R"({"member_count":9,"members":[{"id":1}]})").get<Group>().MemberCount, 9);

    // The dumps are compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(Json(Json::parse(R"({"roles":null})").get<RoleList>()).dump(), R"({"roles":[],"default_role":""})");
    // A numeric id is printed as text, groups appears as an empty list although the input had
    // none, and the missing username is left out.
    EXPECT_EQ(Json(Json::parse(R"({"id":5,"name":"n","email":"e"})").get<Member>()).dump(),
              R"({"id":"5","name":"n","email":"e","groups":[]})");
}

TEST(AccessTypes, ExpandFollowsImplicationsOnce) {
    // The last three keys form a loop, a to b to c and back to a, so an expansion that did not
    // remember the keys it had visited would not end.
    PermissionCatalog cat = Json::parse(R"({"permissions":[
        {"key":"env.edit","implies":["env.view"]},
        {"key":"env.view"},
        {"key":"a","implies":["b"]},
        {"key":"b","implies":["c"]},
        {"key":"c","implies":["a"]}]})").get<PermissionCatalog>();
    using V = std::vector<std::string>;
    EXPECT_EQ(cat.Expand({"env.edit"}), (V{"env.edit", "env.view"}));
    // From b the walk reaches c, then a, then b again, where it stops. The result is in sorted
    // order, not in the order of the visits.
    EXPECT_EQ(cat.Expand({"b"}), (V{"a", "b", "c"}));
    // The star stands for the whole catalog, while a key the catalog does not know is kept as it
    // is and not dropped.
    EXPECT_EQ(cat.Expand({"*"}), (V{"a", "b", "c", "env.edit", "env.view"}));
    EXPECT_EQ(cat.Expand({"zz.unknown"}), (V{"zz.unknown"}));
    EXPECT_TRUE(cat.Has("env.view"));
    EXPECT_FALSE(cat.Has("env"));
}

TEST(AccessTypes, SubjectLabel) {
    // The fields are filled from the weakest label to the strongest: each step leaves the earlier
    // ones set, so the new label has to win over them, email over name over id.
    AccessGrant g;
    g.SubjectID.value = "42";
    EXPECT_EQ(g.SubjectLabel(), "42");
    g.SubjectName = "Ada";
    EXPECT_EQ(g.SubjectLabel(), "Ada");
    g.SubjectEmail = "ada@example.com";
    EXPECT_EQ(g.SubjectLabel(), "ada@example.com");
}

TEST_F(AccessClient, FindRole) {
    // The order of the roles matters: "ops" stands before "release" and its name equals that key
    // but for case, so the cases can tell an exact key match from the first loose match.
    api.On("GET", "/roles", Reply::json(200, R"({"roles":[
        {"key":"viewer","name":"Viewer"},
        {"key":"ops","name":"Release"},
        {"key":"release","name":"Release manager"},
        {"key":"straße","name":"Street"}],"default_role":"viewer"})"));
    struct Case {
        const char* ref;
        const char* want;
    };
    const Case cases[] = {
        {" Viewer ", "viewer"},      // name ignoring case, trimmed
        {"release", "release"},      // exact key before an earlier role's name in another case
        {"RELEASE", "ops"},          // otherwise the first name or key ignoring case
        {"STRASSE", ""},             // simple folding only: ß is no "ss"
        {"STRAßE", "straße"},
        {"nobody", ""},
    };
    for (const auto& c : cases) {
        // An empty `want` means that the lookup must throw; other cases compare the key of the
        // role found.
        if (*c.want) {
            EXPECT_EQ(FindRole(client, ctx, c.ref).Key, c.want) << c.ref;
        } else {
            EXPECT_EQ(errorText([&] { FindRole(client, ctx, c.ref); }),
                      "role \"" + std::string(c.ref) + "\" not found");
        }
    }
}

TEST(AccessLookups, PickMember) {
    // Member 4 is named like member 1's address in another case, and members 2 and 3 share a name,
    // so the cases below show which field is tried first and what an ambiguous name does.
    const std::vector<Member> members = {
        member("1", "Ada Lovelace", "ada@example.com", "ada"),
        member("2", "Sam", "sam.one@example.com"),
        member("3", "Sam", "sam.two@example.com"),
        member("4", "ADA@example.com", "other@example.com"),
        member("5", "Émile", "emile@example.com", "Émile"),
    };
    struct Case {
        const char* ref;
        const char* want;  // "" = not found
    };
    const Case cases[] = {
        {"1", "1"},
        {" ADA@EXAMPLE.COM ", "1"},    // address in another case beats a member named so
        {"Ada", "1"},                  // username ignoring case
        {"ada lovelace", "1"},         // the one member of that name
        {"Sam", ""},                   // a shared name finds nobody
        {"sam.two@example.com", "3"},
        {"émile", "5"},                // non-ASCII case
        {"  ", ""},
        {"9", ""},
    };
    for (const auto& c : cases) {
        if (*c.want) {
            EXPECT_EQ(PickMember(members, c.ref).ID.String(), c.want) << c.ref;
        } else {
            // The error quotes the reference as it was given, so the blank case expects its two
            // spaces in the message although matching trims them.
            EXPECT_EQ(errorText([&] { PickMember(members, c.ref); }),
                      "member \"" + std::string(c.ref) + "\" not found");
        }
    }
    // All fields of this member are empty and so equal the reference, yet an empty reference must
    // match nobody.
    EXPECT_FALSE(MatchMember(member("", "", ""), ""));
}

TEST_F(AccessClient, FindGroup) {
    // The first two names differ only in case, and the third group carries the id-like reference
    // itself.
    const std::string list = R"({"groups":[{"id":"g1","name":"Ops"},{"id":"g2","name":"ops"},{"id":")" +
                             std::string(kULID) + R"(","name":"named-like-id"}]})";
    api.On("GET", "/groups", Reply::json(200, list));
    api.On("GET", "/groups/g1", Reply::json(200, R"({"group":{"id":"g1","name":"Ops","members":[{"id":7}]}})"));
    api.On("GET", "/groups/g2", Reply::json(200, R"({"group":{"id":"g2","name":"ops"}})"));

    // The earlier name match wins, fetched whole.
    Group g = FindGroup(client, ctx, " OPS ");
    EXPECT_EQ(g.ID, "g1");
    // The list entry has no members, so a count of 1 can only come from the second request, to
    // /groups/g1.
    EXPECT_EQ(g.MemberCount, 1);

    // An id-like reference the server does not know falls back to the list.
    EXPECT_EQ(errorText([&] { FindGroup(client, ctx, "01HZX3K9V8QW4T7M2N5P6R8S0B"); }),
              "group \"01HZX3K9V8QW4T7M2N5P6R8S0B\" not found");
    // No reply is set for this path, so the direct fetch fails as not found. The count shows that
    // it was tried once before the list was used.
    EXPECT_EQ(api.Count("GET", "/groups/01HZX3K9V8QW4T7M2N5P6R8S0B"), 1);

    // Any other failure of the direct fetch ends the lookup.
    api.Reset();
    // This list does hold a group with the id kULID, so a fallback after the 500 would succeed and
    // hide the server's error.
    api.On("GET", "/groups", Reply::json(200, list));
    api.On("GET", std::string("/groups/") + kULID, Reply::json(500, R"({"message":"boom"})"));
    EXPECT_NE(errorText([&] { FindGroup(client, ctx, kULID); }).find("500 boom"), std::string::npos);
    // The lookups above did read the list, so zero also relies on Reset having cleared the
    // recorded requests.
    EXPECT_EQ(api.Count("GET", "/groups"), 0);
}

TEST_F(AccessClient, RequestsEscapeEveryIdAndSendOnlyWhatIsGiven) {
    api.On("PUT", "/roles/*", Reply::json(200, R"({"role":{"key":"a/b"}})"));
    // An empty name and the two absent optionals add nothing to the body. The next call passes an
    // empty text and an empty list, which are values given on purpose: they are sent, and so clear
    // what the role had.
    UpdateRole(client, ctx, "a/b", "", std::nullopt, std::nullopt);
    EXPECT_EQ(api.Last().Path, "/roles/a%2Fb");
    EXPECT_EQ(api.Last().Body, "{}");
    UpdateRole(client, ctx, "a/b", "N", std::string(""), std::vector<std::string>{});
    EXPECT_EQ(api.Last().Body, R"({"name":"N","description":"","permissions":[]})");

    api.On("POST", "/roles", Reply::json(201, R"({"role":{"key":"x"}})"));
    CreateRole(client, ctx, "X", "", std::nullopt, std::nullopt);
    // Creating differs from updating: permissions goes out as an empty list even when none were
    // given.
    EXPECT_EQ(api.Last().Body, R"({"name":"X","permissions":[]})");

    api.On("POST", "/tenants/*/users", Reply::json(201, R"({"message":"Invited.","action":"invited"})"));
    InviteResult r = InviteMember(client, ctx, "t 1", "ada@example.com", "");
    EXPECT_EQ(api.Last().Path, "/tenants/t%201/users");
    // The empty last argument adds no member to the body.
    EXPECT_EQ(api.Last().Body, R"({"email":"ada@example.com"})");
    EXPECT_EQ(r.Action, "invited");

    // The project id goes into the path as one segment like every other id.
    api.On("GET", "/projects/*/access", Reply::json(200, R"({"grants":null,"can_manage":true})"));
    AccessList l = ListAccess(client, ctx, "p/../x");
    // Both slashes become %2F, so the server sees one segment and the dots cannot lead to another
    // path.
    EXPECT_EQ(api.Last().Path, "/projects/p%2F..%2Fx/access");
    EXPECT_TRUE(l.Grants.empty());
    EXPECT_TRUE(l.CanManage);
    api.On("DELETE", "/projects/*/access/*", Reply::json(200, "{}"));
    RevokeAccess(client, ctx, "p?1", "g/1");
    EXPECT_EQ(api.Last().Path, "/projects/p%3F1/access/g%2F1");
    // Escaping leaves dots unchanged, as the path above shows, so an id that is only ".." has to
    // be refused before a request is made.
    EXPECT_EQ(errorText([&] { RevokeAccess(client, ctx, "..", "g1"); }), "\"..\" is not a valid name or id");

    api.On("POST", "/groups/*/members", Reply::json(200, R"({"group":{"id":"g1","members":[{"id":1},{"id":2}]}})"));
    Group g = AddGroupMembers(client, ctx, "g1", {"1", "2"});
    EXPECT_EQ(api.Last().Body, R"({"user_ids":["1","2"]})");
    // The answer has no member_count, so the 2 is counted from its members.
    EXPECT_EQ(g.MemberCount, 2);
}
