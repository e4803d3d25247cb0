// zelk git set: which flags reach the body and with what value, the checks before any request,
// and the preview overrides merged with the server's.
#include <gtest/gtest.h>

#include "cmd/git/git_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

class GitSetTest : public test::GitTest {
protected:
    // The reply is the same whatever body arrives, so a test that cares what was sent has to look
    // at the recorded request and not at the printed result.
    void answerUpdate() {
        api.On("PUT", "/projects/p1/git",
               Reply::json(200, R"({"data":{"remote_url":"https://c/git/acme/shop.git","settings":{"deploy_branch":"main"}}})"));
    }
    // Takes the flags by value, so the two command words go into a copy and the table's own row
    // stays as written.
    int run(test::TestApp& t, std::vector<std::string> flags) {
        flags.insert(flags.begin(), {"git", "set"});
        return t.run(flags);
    }
};

}  // namespace

TEST_F(GitSetTest, FlagsToBodyOrUsageError) {
    // Exactly one of body and err is filled in a row. An empty body selects the refusal branch
    // below, so a row for an accepted command must name the JSON it sends, even if that is just an
    // empty preview_env.
    struct Case {
        std::vector<std::string> flags;
        std::string body;  // JSON sent, or empty when refused
        std::string err;   // the usage error when refused
    };
    const Case cases[] = {
        {{}, "", "give at least one setting (see zelk git set --help)"},
        {{"--auto-deploy=false"}, R"({"auto_deploy":false})", ""},
        {{"--previews", "--force-push", "--fork-previews=false", "--fork-secrets"},
         R"({"previews_enabled":true,"allow_force_push":true,"fork_previews":false,"fork_secrets":true})", ""},
        {{"--preview-limit", "0"}, R"({"preview_limit":0})", ""},
        {{"--preview-limit", "100"}, R"({"preview_limit":100})", ""},
        {{"--preview-limit", "-1"}, "", "--preview-limit must be between 0 and 100"},
        {{"--preview-limit", "101"}, "", "--preview-limit must be between 0 and 100"},
        {{"--preview-ttl", "1"}, R"({"preview_ttl_hours":1})", ""},
        {{"--preview-ttl", "0"}, "", "--preview-ttl must be at least 1 hour"},
        {{"--root-dir", ""}, R"({"root_dir":""})", ""},
        {{"--root-dir", " /services/api/ "}, R"({"root_dir":"services/api"})", ""},
        {{"--branch", " main"}, R"({"deploy_branch":" main"})", ""},
        {{"--branch", "  "}, "", "--branch must not be empty"},
        // The branch is checked before the limit, the limit before the overrides.
        {{"--preview-limit", "200", "--branch", ""}, "", "--branch must not be empty"},
        {{"--preview-env", "A=1", "--preview-env", "A=2", "--preview-env", "B=", "--clear-preview-env"},
         R"({"preview_env":{"A":"2","B":""}})", ""},
        {{"--clear-preview-env"}, R"({"preview_env":{}})", ""},
        {{"--preview-env", "=x"}, "", "--preview-env \"=x\" is not KEY=VALUE"},
        {{"--preview-env", "A"}, "", "--preview-env \"A\" is not KEY=VALUE"},
        // Names are checked in the order given: the first bad one is reported.
        {{"--preview-env", "9Z=1", "--preview-env", "1A=1"},
         "",
         "--preview-env: invalid variable name \"9Z\": use letters, digits and _ and do not start with a digit"},
    };
    // The rows fix the edges: limits 0 and 100 pass while -1 and 101 do not, and a lifetime of 1
    // hour passes while 0 does not. The root directory loses outer blanks and slashes and may be
    // empty, which is sent as given. The branch keeps its leading blank, as in " main", but may
    // not be blank throughout.
    for (const auto& c : cases) {
        // Requests are counted per row, so what the previous row recorded has to go first. Without
        // this a refused row would see the PUT of an accepted one.
        reset();
        answerUpdate();
        auto t = app();
        std::string label = ::testing::PrintToString(c.flags);
        if (c.body.empty()) {
            EXPECT_EQ(run(*t, c.flags), 2) << label;
            EXPECT_EQ(t->errText(), "Error: " + c.err + "\n") << label;
            EXPECT_TRUE(api.Requests().empty()) << label;  // refused before the project is resolved
            continue;
        }
        ASSERT_EQ(run(*t, c.flags), 0) << label << t->errText();
        // None of these rows needs the server's settings. With --clear-preview-env the map is
        // built from the flags alone: A=1, then A=2, then B= gives A "2" and B "", the later A
        // replacing the earlier one.
        EXPECT_EQ(api.Count("GET", "/projects/p1/git"), 0) << label;
        EXPECT_EQ(J(api.Last().Body), J(c.body)) << label;
        EXPECT_EQ(t->errText(), "Git settings of shop saved.\n") << label;
    }
}

// Without --clear-preview-env, a changed override is applied to the map the server holds, and the
// whole map is sent back. That is why B with value "2" appears in bodies whose flags never mention
// it.
TEST_F(GitSetTest, MergesOverridesWithTheServers) {
    struct Case {
        std::vector<std::string> flags;
        std::string sent;
    };
    // Removals are applied before additions, so unsetting A and giving A=9 together ends with A
    // "9". Unsetting X, which the server does not have, is no error and sends the map as it was.
    const Case cases[] = {
        {{"--unset-preview-env", "A", "--preview-env", "C=3"}, R"({"B":"2","C":"3"})"},
        {{"--unset-preview-env", "X"}, R"({"A":"1","B":"2"})"},
        {{"--unset-preview-env", "A", "--preview-env", "A=9"}, R"({"A":"9","B":"2"})"},
        {{"--preview-env", "B=3", "--branch", "dev"}, R"({"A":"1","B":"3"})"},
    };
    for (const auto& c : cases) {
        reset();
        gitInfo(R"({"settings":{"preview_env":{"A":"1","B":"2"}}})");
        answerUpdate();
        auto t = app();
        ASSERT_EQ(run(*t, c.flags), 0) << t->errText();
        // One read per command is enough, however many override flags are given.
        EXPECT_EQ(api.Count("GET", "/projects/p1/git"), 1);
        // Just the overrides are compared here. The branch given in the last row is sent along but
        // not looked at.
        EXPECT_EQ(J(api.Last().Body)["preview_env"], J(c.sent)) << ::testing::PrintToString(c.flags);
    }

    // A failed read changes nothing.
    reset();
    api.On("GET", "/projects/p1/git", Reply::json(404, R"({"message":"gone"})"));
    // The PUT would succeed if it were tried, so the count of zero below shows that the command
    // stopped after the failed read.
    answerUpdate();
    auto t = app();
    // The 404 from the read comes through as exit status 4, apart from the 2 of a usage error.
    EXPECT_EQ(run(*t, {"--unset-preview-env", "A"}), 4);
    EXPECT_EQ(api.Count("PUT", "/projects/p1/git"), 0);
}

TEST_F(GitSetTest, PrintsTheStatusView) {
    answerUpdate();
    auto t = app();
    ASSERT_EQ(run(*t, {"--branch", "main"}), 0);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // output begins with these two lines and leaves the rest open.
    EXPECT_EQ(t->outText().rfind("Project:          shop\nRemote:           https://c/git/acme/shop.git\n", 0), 0u)
        << t->outText();
    auto j = app();
    // With -q the saved notice is left out, so stderr is empty and stdout holds the JSON document
    // alone.
    ASSERT_EQ(run(*j, {"--branch", "main", "-o", "json", "-q"}), 0);
    EXPECT_EQ(J(j->outText())["remote_url"], "https://c/git/acme/shop.git");
    EXPECT_EQ(j->errText(), "");
}
