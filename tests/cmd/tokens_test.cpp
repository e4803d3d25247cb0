// zelk tokens ls, create and rm against the fake API.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"
#include "util/timefmt.hpp"

using namespace zelk;
using namespace std::chrono;
using test::EnvGuard;
using test::FakeAPI;
using test::Reply;

namespace {

class TokensTest : public test::CommandTest {
protected:
    // Saves the login these commands use. It lives in the file at `cfgPath`, which CreateRefusals
    // deletes to be logged out.
    void SetUp() override { saveContext(); }
};

}  // namespace

TEST_F(TokensTest, List) {
    // The first token has a numeric id and a blank expiry; the second has a string id, no
    // abilities and no times. Together they cover the forms a field can take in the reply.
    api.On("GET", "/tokens", Reply::json(200, R"({"tokens":[
        {"id":3,"name":"ci","abilities":["projects.view","code.edit"],"last_used_at":"2026-01-02T03:04:05Z",
         "expires_at":" ","created_at":"2025-12-01T00:00:00Z"},
        {"id":"t-4","name":"all","abilities":[]}],
        "available_abilities":["code.edit","projects.view"]})"));
    test::TestApp t;
    EXPECT_EQ(t.run({"token", "list"}), 0);
    // Blank and missing times both print as "-", but an empty list of abilities leaves its cell
    // empty. Times are shown as the server sent them, not in the local zone.
    EXPECT_EQ(t.outText(), "ID    NAME   ABILITIES                 LAST USED              EXPIRES\n"
                           "3     ci     projects.view,code.edit   2026-01-02T03:04:05Z   -\n"
                           "t-4   all                              -                      -\n");
    EXPECT_EQ(api.Last().Header("Authorization"), "Bearer tok");

    test::TestApp j;
    EXPECT_EQ(j.run({"tokens", "ls", "-o", "json"}), 0);
    // Ids always come out as strings, so 3 becomes "3". The blank expiry is kept as it was, and
    // times that were missing stay missing.
    EXPECT_EQ(Json::parse(j.outText()), Json::parse(R"({
        "available_abilities":["code.edit","projects.view"],
        "tokens":[
          {"id":"3","name":"ci","abilities":["projects.view","code.edit"],"last_used_at":"2026-01-02T03:04:05Z",
           "expires_at":" ","created_at":"2025-12-01T00:00:00Z"},
          {"id":"t-4","name":"all","abilities":[]}]})"));
    // The comparison above ignores the order of keys, so the text itself is checked for which one
    // comes first.
    EXPECT_EQ(j.outText().rfind("{\n  \"available_abilities\": [", 0), 0u) << j.outText();

    api.On("GET", "/tokens", Reply::json(200, R"({"tokens":[]})"));
    test::TestApp empty;
    EXPECT_EQ(empty.run({"tokens", "ls"}), 0);
    EXPECT_EQ(empty.outText(), "ID   NAME   ABILITIES   LAST USED   EXPIRES\n");
    test::TestApp emptyJSON;
    EXPECT_EQ(emptyJSON.run({"tokens", "ls", "-o", "json"}), 0);
    // A list of available abilities missing from the reply is written as null, while the empty
    // list of tokens stays an empty array.
    EXPECT_EQ(emptyJSON.outText(), "{\n  \"available_abilities\": null,\n  \"tokens\": []\n}\n");
}

TEST_F(TokensTest, CreateBodies) {
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        const char* body;  // without expires_at
    };
    // With no ability chosen the key is left out, which makes a token with everything the owner
    // may do; an empty preset counts as none chosen. Otherwise the preset and the `--ability`
    // values are merged, sorted and freed of duplicates. " b ,a,,a" is split at the commas,
    // trimmed, and loses its empty part and the second "a", which leaves a and b.
    const Case cases[] = {
        {"everything of the owner", {}, R"({"name":"ci"})"},
        {"empty preset is none", {"--preset", ""}, R"({"name":"ci"})"},
        {"preset and abilities, sorted once",
         {"--preset", "deploy", "--ability", "logs.view", "--ability", "code.edit"},
         R"({"name":"ci","abilities":["code.edit","env.edit","logs.view","projects.deploy","projects.update",
             "projects.view","regions.view"]})"},
        {"comma lists", {"--ability", " b ,a,,a"}, R"({"name":"ci","abilities":["a","b"]})"},
        {"deploy-create", {"--preset", "deploy-create"},
         R"({"name":"ci","abilities":["code.edit","env.edit","projects.create","projects.deploy",
             "projects.update","projects.view","regions.view"]})"},
        {"terraform", {"--preset", "terraform"},
         R"({"name":"ci","abilities":["domains.manage","env.edit","projects.create","projects.delete",
             "projects.deploy","projects.update","projects.view","regions.view"]})"},
    };
    api.On("POST", "/tokens", Reply::json(201, R"({"plain_token":"zk_secret","token":{"id":11,"name":"ci"}})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestApp t;
        std::vector<std::string> args = {"tokens", "create", "ci"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        ASSERT_EQ(t.run(args), 0) << t.errText();
        // The order within an array counts in this comparison, so it checks the sorting too. It
        // also shows that no `expires_at` is sent unless `--expires` is given.
        EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(c.body));
    }
}

TEST_F(TokensTest, CreateOutputAndExpiry) {
    api.On("POST", "/tokens", Reply::json(201, R"({"plain_token":"zk_secret","token":{"id":11,"name":"gh \"ci\""}})"));
    test::TestApp t;
    ASSERT_EQ(t.run({"tokens", "create", "gh", "--expires", "90d"}), 0);
    // The token stands alone on the first line. The name is the one in the reply, not the "gh"
    // that was asked for, and its quotes are escaped.
    EXPECT_EQ(t.outText(), "zk_secret\n\nToken \"gh \\\"ci\\\"\" created (id 11). Store it now: it is not shown again.\n");
    EXPECT_EQ(t.errText(), "");
    auto exp = util::parseRFC3339(Json::parse(api.Last().Body)["expires_at"].get<std::string>());
    // Stops the test here, as the next lines dereference the value.
    ASSERT_TRUE(exp);
    // The expiry is sent in whole seconds, without a fraction.
    EXPECT_EQ(time_point_cast<seconds>(*exp), *exp);
    // 90d counts as 90 times 24 hours. The clock moves on between the run and this check, hence
    // the 5 seconds of tolerance.
    EXPECT_LE(abs(duration_cast<seconds>(*exp - (system_clock::now() + hours(24 * 90))).count()), 5);

    test::TestApp j;
    ASSERT_EQ(j.run({"tokens", "create", "gh", "--expires", "720h", "-o", "json"}), 0);
    // `abilities` is written as an empty array even though the reply has none.
    EXPECT_EQ(j.outText(), "{\n  \"record\": {\n    \"id\": \"11\",\n    \"name\": \"gh \\\"ci\\\"\",\n"
                           "    \"abilities\": []\n  },\n  \"token\": \"zk_secret\"\n}\n");
}

// The token reaches the terminal as the server sent it: one holding what a terminal acts on (an
// OSC 52 sequence writes its clipboard) prints nothing, and the error names the token made, never
// its value.
TEST_F(TokensTest, CreatePrintsNoTokenATerminalWouldActOn) {
    const char* refused =
        "Error: token \"ci\" was created (id 11), but printing it failed: the API answered an API token holding a "
        "control character or a byte that is not UTF-8; it is not printed\n";
    // Raw strings keep the escapes as they are, so it is the JSON parser that turns them into
    // control characters. The four cover ESC and BEL, the C1 control U+009B, DEL and a tab.
    for (const char* token : {R"(zk_\u001b]52;c;cHduZWQ=\u0007)", R"(zk_\u009b2J)", R"(zk_\u007f)", R"(zk_\t)"}) {
        for (const char* form : {"table", "json"}) {
            SCOPED_TRACE(std::string(token) + " " + form);
            api.On("POST", "/tokens",
                   Reply::json(201, std::string(R"({"plain_token":")") + token + R"(","token":{"id":11,"name":"ci"}})"));
            test::TestApp t;
            // The command fails although the token exists on the server by then. The id in the
            // error is what `tokens rm` needs to revoke it.
            EXPECT_EQ(t.run({"tokens", "create", "ci", "-o", form}), 1);
            EXPECT_EQ(t.outText(), "");
            EXPECT_EQ(t.errText(), refused);
        }
    }
    // Past ASCII, a token is printed whole.
    api.On("POST", "/tokens", Reply::json(201, R"({"plain_token":"zk_\u00e9\u65e5","token":{"id":11,"name":"ci"}})"));
    test::TestApp t;
    EXPECT_EQ(t.run({"tokens", "create", "ci"}), 0) << t.errText();
    // The escapes come out as UTF-8: U+00E9 as the bytes c3 a9 and U+65E5 as e6 97 a5.
    EXPECT_EQ(t.outText(), "zk_\xc3\xa9\xe6\x97\xa5\n\nToken \"ci\" created (id 11). Store it now: it is not shown again.\n");
}

TEST_F(TokensTest, CreateRefusals) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* err;
    };
    // Presets must match exactly, so "Deploy" is refused. An expiry has to be positive, and an
    // empty one is an error, unlike an empty preset. When both flags are wrong, the preset is the
    // one reported.
    const Case cases[] = {
        {{"tokens", "create", "ci", "--preset", "Deploy"}, 2,
         "Error: --preset must be deploy, deploy-create or terraform\n"},
        {{"tokens", "create", "ci", "--expires", "0d"}, 2, "Error: --expires: invalid duration \"0d\"\n"},
        {{"tokens", "create", "ci", "--expires", "-1h"}, 2, "Error: --expires: invalid duration \"-1h\"\n"},
        {{"tokens", "create", "ci", "--expires", ""}, 2, "Error: --expires: invalid duration \"\"\n"},
        {{"tokens", "create", "ci", "--preset", "x", "--expires", "0d"}, 2,
         "Error: --preset must be deploy, deploy-create or terraform\n"},
        {{"tokens", "create"}, 2, "Error: accepts 1 arg(s), received 0\nSee 'zelk tokens create --help'.\n"},
        {{"tokens", "rm", "a", "b"}, 2, "Error: accepts 1 arg(s), received 2\nSee 'zelk tokens rm --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        test::TestApp t;
        EXPECT_EQ(t.run(c.args), c.code);
        EXPECT_EQ(t.errText(), c.err);
    }
    // The refusals above all happen before anything is sent.
    EXPECT_TRUE(api.Requests().empty());

    // Not being logged in wins over a bad flag.
    std::filesystem::remove(test::fsPath(cfgPath));
    test::TestApp t;
    EXPECT_EQ(t.run({"tokens", "create", "ci", "--preset", "x"}), 3);
}

TEST_F(TokensTest, Remove) {
    api.On("DELETE", "/tokens/*", Reply::json(204, ""));
    test::TestApp t;
    // "revoke" is another name for `rm`.
    EXPECT_EQ(t.run({"tokens", "revoke", "a/b ?"}), 0);
    EXPECT_EQ(t.errText(), "Token a/b ? revoked.\n");
    EXPECT_EQ(t.outText(), "");
    auto r = api.Last();
    EXPECT_EQ(r.Method, "DELETE");
    // The id is percent-encoded to stay a single path segment. Left as it is, the slash would
    // start a new segment and the question mark a query.
    EXPECT_EQ(r.Path, "/tokens/a%2Fb%20%3F");

    test::TestApp q;
    EXPECT_EQ(q.run({"tokens", "rm", "42", "--quiet"}), 0);
    EXPECT_EQ(q.errText(), "");
    EXPECT_EQ(api.Last().Path, "/tokens/42");

    test::TestApp dots;
    // Percent-encoding leaves dots alone, and ".." as a segment means the parent path, so this id
    // is refused outright.
    EXPECT_EQ(dots.run({"tokens", "rm", ".."}), 2);
    // Only the two successful removals are counted; ".." sent nothing.
    EXPECT_EQ(api.Count("DELETE", "/tokens/*"), 2);

    api.On("DELETE", "/tokens/*", Reply::json(404, R"({"message":"No such token."})"));
    test::TestApp missing;
    // A 404 from the server gives code 4, and the error carries the method, the path and the
    // server's own message.
    EXPECT_EQ(missing.run({"tokens", "rm", "7"}), 4);
    EXPECT_EQ(missing.errText(), "Error: DELETE /tokens/7: 404 No such token.\n");
}
