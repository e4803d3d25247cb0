// zelk roles: the listing and role view, create and update bodies from flags and role files,
// the default role and the permission catalog.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// The two roles hold their permissions in different shapes, a plain array and an object keyed "0"
// and "3", and the listing has to count the values of both: viewer gives 1, release gives 2. The
// release role has no usage, which is why its IN USE cell is a dash, and default_role puts the
// star behind viewer.
constexpr const char* kRoles = R"({"roles":[
    {"key":"viewer","name":"Viewer","builtin":true,"permissions":["projects.view"],
     "usage":{"members":3,"groups":1,"projects":0}},
    {"key":"release","name":"Release manager","description":"Ships","permissions":{"0":"logs.view","3":"env.view"}}],
    "default_role":"viewer"})";

// The routes are registered anew for each test, so a test can answer a path differently, as
// ListAndGet does for GET /roles, without affecting the others.
class RolesTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        api.On("GET", "/roles", Reply::json(200, kRoles));
        api.On("GET", "/roles/release", Reply::json(200, R"({"role":{"key":"release","name":"Release manager",
            "permissions":["env.view","logs.view"]}})"));
        // This reply is fixed and matches none of the bodies the create cases send, so the text
        // "Created role RM (rm)." can only come from the server's answer and not from the flags.
        api.On("POST", "/roles", Reply::json(201, R"({"role":{"key":"rm","name":"RM","permissions":["a"]}})"));
        api.On("PUT", "/roles/release", Reply::json(200, R"({"role":{"key":"release","name":"Release manager"}})"));
    }
};

}  // namespace

TEST_F(RolesTest, ListAndGet) {
    EXPECT_EQ(t.run({"roles"}), 0);
    EXPECT_EQ(t.outText(),
              "KEY        NAME              TYPE       PERMISSIONS   IN USE\n"
              "viewer *   Viewer            built-in   1             3 members, 1 groups, 0 projects\n"
              "release    Release manager   custom     2             -\n");

    // The role is named in capitals and by its name. The listing turns that into the key release,
    // which then forms the path of the second GET; no route exists for the typed text itself.
    test::TestApp g;
    EXPECT_EQ(g.run({"roles", "get", "RELEASE MANAGER"}), 0);
    EXPECT_EQ(g.outText(),
              "Key:    release\n"
              "Name:   Release manager\n"
              "Type:   custom\n"
              "\n"
              "PERMISSION\n"
              "env.view\n"
              "logs.view\n");

    // The default line needs the second listing; without it the role still shows.
    api.On("GET", "/roles/viewer", Reply::json(200, R"({"role":{"key":"viewer","name":"Viewer","builtin":true}})"));
    test::TestApp d;
    EXPECT_EQ(d.run({"roles", "get", "viewer"}), 0);
    EXPECT_NE(d.outText().find("Default:   yes (new members get this role)\n"), std::string::npos) << d.outText();
    // The first listing resolves the argument to a key, the second is read for the default role.
    // Failing just the second with a 500 shows that the Default line is dropped while the exit
    // code stays 0.
    api.OnSeq("GET", "/roles", {Reply::json(200, kRoles), Reply::json(500, R"({"message":"x"})")});
    test::TestApp f;
    EXPECT_EQ(f.run({"roles", "get", "viewer"}), 0);
    EXPECT_EQ(f.outText().find("Default"), std::string::npos);
}

TEST_F(RolesTest, CreateBodies) {
    // The description is present but empty, so it must reach the body as "" and not be left out.
    // The entry 'a, c' holds two keys in one text; together with b it becomes a, b, c after
    // splitting and sorting.
    dir.write("role.yaml", "name: From file\nkey: ff\ndescription: ''\npermissions: [b, 'a, c']\n");
    dir.write("role.json", R"({"name": "J", "permissions": []})");
    // The args leave out "roles create", which the loop puts in front.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* body;
    };
    const std::string file = dir.file("role.yaml");
    // In the second case the two flags give logs.view, env.view and logs.view again; trimming,
    // sorting and dropping the duplicate leaves two keys. In the fourth case --permission z
    // replaces the file's a, b, c instead of adding to them, and the empty --description still
    // counts as given.
    const Case cases[] = {
        {"name only: no key, an empty list", {"X"}, R"({"name":"X","permissions":[]})"},
        {"permissions split, trimmed, sorted",
         {"X", "--permission", "logs.view, env.view", "--permission", "logs.view"},
         R"({"name":"X","permissions":["env.view","logs.view"]})"},
        {"the file", {"-f", file}, R"({"name":"From file","key":"ff","description":"","permissions":["a","b","c"]})"},
        {"NAME and flags win over the file",
         {"N", "-f", file, "--description", "", "--key", "k", "--permission", "z"},
         R"({"name":"N","key":"k","description":"","permissions":["z"]})"},
        {"JSON is read too", {"--from-file", dir.file("role.json")}, R"({"name":"J","permissions":[]})"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"roles", "create"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        test::TestApp a;
        // A failed run must end the test here, because Last() would then not hold the request of
        // this case.
        ASSERT_EQ(a.run(args), 0) << c.name << ": " << a.errText();
        // Both sides are parsed, so spacing in the sent body does not matter.
        EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(c.body)) << c.name;
        EXPECT_EQ(a.errText(), "Created role RM (rm).\n");
    }
}

TEST_F(RolesTest, CreateAndUpdateErrorsComeFirst) {
    // The unknown field stands on the second line, and the expected message counts lines from 1.
    // The same holds for the permissions line of kind.yaml.
    dir.write("extra.yaml", "name: X\nbuiltin: true\n");
    // A file with nothing but a comment has no YAML document and is reported as empty, not as a
    // role without a name.
    dir.write("empty.yaml", "# nothing\n");
    // A bare text is refused here, although a text inside a list or behind --permission is split
    // at its commas.
    dir.write("kind.yaml", "name: X\npermissions: logs.view\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // A name of blanks counts as no name, and an empty --from-file counts as no flag, so both end
    // in the same message as leaving them out. The file errors start with the path, so those texts
    // are built with dir.file.
    const Case cases[] = {
        {{"roles", "create"}, "Error: give the role's name (or name: in --from-file)\n"},
        {{"roles", "create", "  "}, "Error: give the role's name (or name: in --from-file)\n"},
        {{"roles", "create", "-f", dir.file("extra.yaml")},
         "Error: " + dir.file("extra.yaml") +
             ": line 2: field builtin not found in the role file (name, key, description, permissions)\n"},
        {{"roles", "create", "-f", dir.file("empty.yaml")},
         "Error: " + dir.file("empty.yaml") + ": no YAML document (the file is empty)\n"},
        {{"roles", "create", "-f", dir.file("kind.yaml")},
         "Error: " + dir.file("kind.yaml") + ": line 2: permissions must be a list of texts (got \"logs.view\")\n"},
        {{"roles", "update", "release"},
         "Error: give --name, --description, --permission, --add, --remove or --from-file\n"},
        {{"roles", "update", "release", "--from-file", ""},
         "Error: give --name, --description, --permission, --add, --remove or --from-file\n"},
    };
    for (const auto& c : cases) {
        test::TestApp a;
        EXPECT_EQ(a.run(c.args), 2) << c.args.back();
        EXPECT_EQ(a.errText(), c.err);
    }
    // The request log is not reset between the runs, so this one check covers every case above:
    // input is refused before even the role listing is fetched.
    EXPECT_EQ(api.Requests().size(), 0u);
}

TEST_F(RolesTest, UpdateBodies) {
    // An update takes the name from this file but must not send the key, since the role is already
    // chosen by the argument.
    dir.write("keep.yaml", "name: Renamed\nkey: ignored\n");
    dir.write("clear.yaml", "permissions: []\n");
    dir.write("pair.yaml", "permissions: ['a, c']\n");
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        const char* body;
        // The current role is read just when --add or --remove has no list to work on. A list from
        // --permission or from the file is the starting point itself and makes the read needless.
        int fetches;  // GET /roles/release
    };
    // The first case starts from env.view and logs.view, gains metrics.view and loses env.view,
    // which leaves logs.view and metrics.view. In the last case 'a, c' is split before the
    // removal; otherwise a would match no entry and stay. Fields that were not given are absent
    // from the body, while an empty list or description is sent.
    const Case cases[] = {
        {"add and remove start from the role", {"--add", "metrics.view", "--remove", "env.view"},
         R"({"permissions":["logs.view","metrics.view"]})", 1},
        {"a given list is not fetched", {"--permission", "a,b", "--remove", "a"}, R"({"permissions":["b"]})", 0},
        {"removing everything sends an empty list", {"--remove", "env.view,logs.view"}, R"({"permissions":[]})", 1},
        {"present empty description", {"--description", ""}, R"({"description":""})", 0},
        {"the file's key is ignored, no permissions kept", {"-f", dir.file("keep.yaml")}, R"({"name":"Renamed"})", 0},
        {"a file's empty list clears", {"-f", dir.file("clear.yaml")}, R"({"permissions":[]})", 0},
        {"--remove takes a key out of a file entry holding several", {"-f", dir.file("pair.yaml"), "--remove", "a"},
         R"({"permissions":["c"]})", 0},
    };
    for (const auto& c : cases) {
        // The log grows across the cases, so the reads of one case are the difference to this
        // count.
        int before = api.Count("GET", "/roles/release");
        std::vector<std::string> args = {"roles", "update", "Release Manager"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        test::TestApp a;
        ASSERT_EQ(a.run(args), 0) << c.name << ": " << a.errText();
        EXPECT_EQ(api.Last().Path, "/roles/release");
        EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(c.body)) << c.name;
        EXPECT_EQ(api.Count("GET", "/roles/release") - before, c.fetches) << c.name;
        EXPECT_EQ(a.errText(), "Updated role release.\n");
    }
}

TEST_F(RolesTest, RemoveDefaultAndCatalog) {
    api.On("DELETE", "/roles/release", Reply::json(200, "{}"));
    // Without -y the run ends with code 2. The check counts DELETE requests in particular, so it
    // holds whether or not the role was looked up first.
    test::TestApp noTerm;
    EXPECT_EQ(noTerm.run({"roles", "rm", "release"}), 2);
    EXPECT_EQ(api.Count("DELETE", "/roles/release"), 0);
    test::TestApp rm;
    EXPECT_EQ(rm.run({"roles", "rm", "release", "-y"}), 0);
    EXPECT_EQ(rm.errText(), "Deleted role release; its members now have the default role.\n");

    test::TestApp show;
    EXPECT_EQ(show.run({"roles", "default"}), 0);
    EXPECT_EQ(show.outText(), "Default role:   viewer\n");
    api.On("PUT", "/roles/default", Reply::json(200, R"({"default_role":"release"})"));
    // The name is resolved to the key release for the body. The JSON goes to standard output and
    // the message to standard error, so the output can still be parsed when piped.
    test::TestApp set;
    EXPECT_EQ(set.run({"roles", "default", "Release manager", "-o", "json"}), 0);
    EXPECT_EQ(api.Last().Body, R"({"role":"release"})");
    EXPECT_EQ(set.outText(), "{\n  \"default_role\": \"release\"\n}\n");
    EXPECT_EQ(set.errText(), "New members get the role release.\n");

    // The second permission has no implies and must show a dash. The edition and the list of
    // groups do not appear in the table.
    api.On("GET", "/permissions", Reply::json(200, R"({"edition":"multi","permissions":[
        {"key":"env.edit","group":"Env","scope":"project","implies":["env.view"]},
        {"key":"env.view","group":"Env","scope":"project"}],"groups":["Env"]})"));
    test::TestApp cat;
    EXPECT_EQ(cat.run({"roles", "permissions"}), 0);
    EXPECT_EQ(cat.outText(),
              "PERMISSION   GROUP   SCOPE     IMPLIES\n"
              "env.edit     Env     project   env.view\n"
              "env.view     Env     project   -\n");
}
