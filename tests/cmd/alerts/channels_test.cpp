// zelk alerts channels: the channel flags turned into the configuration object, the target
// shown per type, finding a channel, the detail, tests that fail, removal, and the group itself.
#include <gtest/gtest.h>

#include "cmd/observability_views/obs_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Base path of the channel requests: GET lists and POST creates here, while other actions append
// an id, as in /c1 for PUT and DELETE or /c1/test for a test message.
const char* kChannels = "/observability/alert-channels";

// Each test starts with one enabled webhook channel in the list, c1 named hook. A test that needs
// others calls channels() again, relying on a later answer for the same method and path to replace
// the earlier one. Commands that take a channel look it up in this list, so it matters even where
// a test is about an update, a test message or a removal.
class AlertChannelsTest : public test::ObsTest {
protected:
    void SetUp() override {
        ObsTest::SetUp();
        channels(R"([{"id":"c1","name":"hook","type":"webhook","is_enabled":true}])");
    }
    void channels(const std::string& list) { api.On("GET", kChannels, Reply::json(200, data(list))); }
    // Wraps a record or a list in the answer's envelope: data("[]") gives {"data":[]}. The text is
    // joined as it stands, so callers must pass complete JSON.
    static std::string data(const std::string& record) { return R"({"data":)" + record + "}"; }
};

}  // namespace

// Each case runs the whole command. With code 0 the body of the last request is compared;
// otherwise the start of the error is, and the request log must be empty, so a bad flag is refused
// before even the channel list is fetched.
TEST_F(AlertChannelsTest, FlagsBecomeTheConfiguration) {
    // The spaces and the newline around the address exercise trimming. The other file holds valid
    // JSON that is an array, so it passes the parser and fails the check for an object.
    dir.write("url.txt", "  https://hooks.example/z \n");
    dir.write("bad.json", "[1]");
    struct Case {
        std::vector<std::string> args;
        std::string input;  // standard input
        std::string want;   // the body sent, or the start of the error
        int code = 0;
    };
    std::string urlFile = "@" + dir.file("url.txt");
    // In the first case --config supplies url "old" and retries 3; --url then replaces the address
    // and retries stays. Wrong usage ends with 2, a file that cannot be read with 1. An empty
    // config object counts as no settings: create asks for some, and update reports nothing to
    // change. Type names are compared with their case, so "Email" is refused.
    const std::vector<Case> cases = {
        // --config first; a flag replaces its key, read from a file and trimmed.
        {{"create", "hook", "--type", "webhook", "--config", R"({"url":"old","retries":3})", "--url", urlFile},
         "",
         R"({"name":"hook","type":"webhook","config":{"url":"https://hooks.example/z","retries":3}})"},
        {{"create", "hook", "--type", "webhook", "--url", "https://h.example", "--secret", "-"},
         "  0123456789abcdef\r\n",
         R"({"name":"hook","type":"webhook","config":{"url":"https://h.example","secret":"0123456789abcdef"}})"},
        {{"create", "hook", "--type", "webhook", "--config", "-"}, R"({"url":"https://h.example"})",
         R"({"name":"hook","type":"webhook","config":{"url":"https://h.example"}})"},
        // Addresses are trimmed and never split; the chat id stays as given, the token is trimmed.
        {{"create", "m", "--type", "email", "--email", " a@x.example ", "--email", "b@x.example,c@x.example"},
         "",
         R"({"name":"m","type":"email","config":{"emails":["a@x.example","b@x.example,c@x.example"]}})"},
        {{"create", "tg", "--type", "telegram", "--bot-token", " 123:abc ", "--chat-id", " -100 "},
         "",
         R"({"name":"tg","type":"telegram","config":{"bot_token":"123:abc","chat_id":" -100 "}})"},
        // A flag meant for another type is sent all the same; --enabled only when given.
        {{"create", "s", "--type", "slack", "--chat-id", "x", "--enabled"},
         "",
         R"({"name":"s","type":"slack","config":{"chat_id":"x"},"is_enabled":true})"},
        {{"create", "s", "--type", "Email", "--email", "a@x.example"}, "",
         "--type must be one of email, slack, teams, telegram, webhook", 2},
        {{"create", "s", "--email", "a@x.example"}, "", "required flag(s) \"type\" not set", 2},
        {{"create", "s", "--type", "email", "--config", "{"}, "", "--config is not valid JSON", 2},
        {{"create", "s", "--type", "email", "--config", "@" + dir.file("bad.json")}, "",
         "--config must be a JSON object", 2},
        {{"create", "s", "--type", "email", "--config", "\"x\""}, "", "--config must be a JSON object", 2},
        {{"create", "s", "--type", "email", "--config", "5"}, "", "--config must be a JSON object", 2},
        {{"create", "s", "--type", "email", "--config", "null"}, "", "--config must be a JSON object", 2},
        {{"create", "s", "--type", "email", "--config", "{}"}, "",
         "give the channel's settings (--email, --webhook-url, --bot-token and --chat-id, --url, or --config)", 2},
        {{"create", "s", "--type", "webhook", "--url", "@" + dir.file("missing.txt")}, "", "", 1},
        // One reader of standard input per command: a second one never gets an empty text.
        {{"create", "s", "--type", "webhook", "--config", "-", "--secret", "-"}, R"({"url":"u"})",
         "--config and --secret both read standard input; only one of them can", 2},
        {{"update", "hook", "--url", "@-", "--secret", "-"}, "https://h.example\n",
         "--url and --secret both read standard input; only one of them can", 2},
        {{"update", "hook", "--config", "{}"}, "", "give at least one flag to change", 2},
        {{"update", "hook"}, "", "give at least one flag to change", 2},
        {{"update", "HOOK", "--enabled=false"}, "", R"({"is_enabled":false})"},
        {{"update", "hook", "--name", "ops"}, "", R"({"name":"ops"})"},
        {{"update", "c1", "--secret", " fedcba9876543210 "}, "", R"({"config":{"secret":"fedcba9876543210"}})"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"alerts", "channels"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Reset comes first so that the log is empty for the check below, and SetUp then registers
        // the default list again. The files written at the top must outlive this repeated SetUp,
        // because the cases hold their paths.
        api.Reset();
        SetUp();
        api.On("POST", kChannels, Reply::json(201, data(R"({"id":"c9","name":"hook","type":"webhook"})")));
        api.On("PUT", std::string(kChannels) + "/c1", Reply::json(200, data(R"({"id":"c1","name":"hook"})")));
        auto t = app(c.input);
        int code = t->run(args);
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(code, c.code) << label << t->errText();
        if (c.code == 0) {
            // An update reads the list before it sends PUT, so the last request is the one with
            // the body. Comparing parsed JSON keeps spacing out of the result.
            EXPECT_EQ(J(api.Last().Body), J(c.want)) << label;
        } else {
            EXPECT_EQ(t->errText().rfind("Error: " + c.want, 0), 0u) << label << t->errText();
            EXPECT_TRUE(api.Requests().empty()) << label;  // refused before any request
        }
    }
}

// The type decides which field is the target: the addresses for email, webhook_host for slack and
// teams, url_host for webhook, chat_id for telegram. An unknown type gets a dash even though x1
// has a url_host. So does a value of the wrong shape or a blank one: e2 has a string where a list
// belongs, and t1 a host of one space. An empty list is different and leaves the cell of e3 blank.
TEST_F(AlertChannelsTest, ListShowsTheTargetOfEachType) {
    // Missing fields count too: without is_enabled a channel shows "no", and without last_test_ok
    // it shows a dash, not "failed". In w3 secret_set is the string "true" and still marks the
    // channel as signed.
    channels(R"([
        {"id":"e1","name":"mail","type":"email","config":{"emails":["ops@example.com","oncall@example.com","x@y.z"]},
         "is_enabled":true,"last_test_ok":true},
        {"id":"e2","name":"none","type":"email","config":{"emails":"ops@example.com"},"is_enabled":false,
         "last_test_ok":false},
        {"id":"e3","name":"empty","type":"email","config":{"emails":[]}},
        {"id":"s1","name":"slack","type":"slack","config":{"webhook_host":"hooks.slack.com"}},
        {"id":"t1","name":"teams","type":"teams","config":{"webhook_host":" "}},
        {"id":"w1","name":"signed","type":"webhook","config":{"url_host":"h.example","secret_set":true}},
        {"id":"w2","name":"plain","type":"webhook","config":{"url_host":"h.example","secret_set":false}},
        {"id":"w3","name":"nohost","type":"webhook","config":{"secret_set":"true"}},
        {"id":"g1","name":"tg","type":"telegram","config":{"chat_id":-100123}},
        {"id":"g2","name":"tg2","type":"telegram","config":null},
        {"id":"x1","name":"odd","type":"pager","config":{"url_host":"h"}}])");
    auto t = app();
    ASSERT_EQ(t->run({"alerts", "channels"}), 0) << t->errText();
    // The target of e1 is cut to 40 characters: the joined addresses take 42, so 39 are kept and
    // an ellipsis is added. This longest cell sets the column's width, followed by a gap of three
    // spaces.
    EXPECT_EQ(t->outText(),
              "NAME     TYPE       TARGET                                     ENABLED   LAST TEST   ID\n"
              "mail     email      ops@example.com, oncall@example.com, x@…   yes       ok          e1\n"
              "none     email      -                                          no        failed      e2\n"
              "empty    email                                                 no        -           e3\n"
              "slack    slack      hooks.slack.com                            no        -           s1\n"
              "teams    teams      -                                          no        -           t1\n"
              "signed   webhook    h.example (signed)                         no        -           w1\n"
              "plain    webhook    h.example                                  no        -           w2\n"
              "nohost   webhook    - (signed)                                 no        -           w3\n"
              "tg       telegram   chat -100123                               no        -           g1\n"
              "tg2      telegram   chat -                                     no        -           g2\n"
              "odd      pager      -                                          no        -           x1\n");

    // A null list is treated as an empty one: the table keeps its heading line, and JSON output is
    // an empty array, not null.
    api.On("GET", kChannels, Reply::json(200, R"({"data":null})"));
    auto empty = app();
    ASSERT_EQ(empty->run({"alerts", "channel", "list"}), 0);
    EXPECT_EQ(empty->outText(), "NAME   TYPE   TARGET   ENABLED   LAST TEST   ID\n");
    auto j = app();
    ASSERT_EQ(j->run({"alerts", "channels", "ls", "-o", "json"}), 0);
    EXPECT_EQ(j->outText(), "[]\n");
}

TEST_F(AlertChannelsTest, CreateAndUpdatePrintTheDetail) {
    const char* created = R"({"id":"c9","name":"ops","type":"webhook","is_enabled":true,
        "config":{"url_host":"h.example","secret_set":true},"last_test_at":"2026-10-01T11:00:00Z",
        "last_test_ok":false,"last_test_error":"503 Service Unavailable"})";
    api.On("POST", kChannels, Reply::json(201, data(created)));
    auto t = app();
    ASSERT_EQ(t->run({"alerts", "channels", "create", "ops", "--type", "webhook", "--url", "https://h.example"}), 0)
        << t->errText();
    EXPECT_EQ(t->errText(), "Created alert channel ops; send a test with `zelk alerts channels test ops`.\n");
    // Values start three spaces after the longest label. "Last test:" takes 10 characters, so 13
    // come before each value here; without that line "Enabled:" is the longest and the update's
    // output below needs 11.
    EXPECT_EQ(t->outText(),
              "Name:        ops\n"
              "ID:          c9\n"
              "Type:        webhook\n"
              "Target:      h.example (signed)\n"
              "Enabled:     yes\n"
              "Last test:   2026-10-01T11:00:00Z (failed: 503 Service Unavailable)\n");

    // Never tested: no "Last test" line; an update reports nothing on standard error.
    api.On("PUT", std::string(kChannels) + "/c1",
           Reply::json(200, data(R"({"id":"c1","name":"hook","type":"slack","is_enabled":false})")));
    auto u = app();
    ASSERT_EQ(u->run({"alerts", "channels", "update", "hook", "--enabled=false", "-q"}), 0) << u->errText();
    EXPECT_EQ(u->errText(), "");
    EXPECT_EQ(u->outText(), "Name:      hook\nID:        c1\nType:      slack\nTarget:    -\nEnabled:   no\n");

    // POST still answers with the webhook record although this run asks for an email channel. The
    // output must equal that record without its envelope, which shows that it comes from the
    // answer and not from the flags.
    auto j = app();
    ASSERT_EQ(j->run({"alerts", "channels", "create", "ops", "--type", "email", "--email", "a@b.c", "-o", "json"}), 0);
    auto want = J(created);
    EXPECT_EQ(J(j->outText()), want);
}

// Ids go before names: "c2" is the name of c1, yet channel c2 is tested. Names are compared
// without case, beyond ASCII too. An exact spelling gets no priority: "ops" picks c2, named "Ops",
// because it is listed before c3, so c3 is reached by its id. The reference is not trimmed, so "
// ops" finds nothing.
TEST_F(AlertChannelsTest, FindingAChannel) {
    // A name that is another channel's id; two names that differ only in case take the first.
    channels(R"([{"id":"c1","name":"c2"},{"id":"c2","name":"Ops"},{"id":"c3","name":"ops"},
        {"id":"c4","name":"ΣΟΦΙΑ"}])");
    // The * stands in for the channel's id, so a wrong choice would be answered as well; the path
    // check in the loop is what tells the channels apart.
    api.On("POST", std::string(kChannels) + "/*/test", Reply::json(200, data(R"({"ok":true})")));
    struct Case {
        std::string ref;
        std::string want;  // the channel tested, or the error
        int code = 0;
    };
    const std::vector<Case> cases = {
        {"c2", "c2"},
        {"ops", "c2"},
        {"OPS", "c2"},
        {"c3", "c3"},
        {"σοφια", "c4"},
        {" ops", "alert channel \" ops\" not found", 4},
    };
    for (const auto& c : cases) {
        auto t = app();
        EXPECT_EQ(t->run({"alerts", "channels", "test", c.ref}), c.code) << c.ref << t->errText();
        if (c.code == 0)
            EXPECT_EQ(api.Last().Path, std::string(kChannels) + "/" + c.want + "/test") << c.ref;
        else
            EXPECT_EQ(t->errText(), "Error: " + c.want + "\n") << c.ref;
    }
}

// The server answers 200 even for a failed delivery, so the command has to go by "ok" in the body.
// The result is printed on standard output first, and then the command ends with 6 and an error,
// so a failure does not hide the details.
TEST_F(AlertChannelsTest, TestPrintsTheResultThenFails) {
    api.On("POST", std::string(kChannels) + "/c1/test",
           Reply::json(200, data(R"({"ok":false,"response_code":403,"error":"forbidden","channel":{"id":"c1"}})")));
    auto t = app();
    EXPECT_EQ(t->run({"alerts", "channels", "test", "hook"}), 6);
    EXPECT_EQ(t->outText(), "Channel:         hook\nDelivered:       no\nResponse code:   403\nError:           forbidden\n");
    EXPECT_EQ(t->errText(), "Error: test message of alert channel hook failed: forbidden\n");

    api.On("POST", std::string(kChannels) + "/c1/test", Reply::json(200, data(R"({"ok":false})")));
    auto j = app();
    EXPECT_EQ(j->run({"alerts", "channels", "test", "hook", "-o", "json"}), 6);
    EXPECT_EQ(J(j->outText())["ok"], false);
    EXPECT_EQ(j->errText(), "Error: test message of alert channel hook failed: no reason given\n");

    api.On("POST", std::string(kChannels) + "/c1/test", Reply::json(200, data(R"({"ok":true})")));
    auto ok = app();
    ASSERT_EQ(ok->run({"alerts", "channels", "test", "hook"}), 0) << ok->errText();
    EXPECT_EQ(ok->outText(), "Channel:         hook\nDelivered:       yes\nResponse code:   -\n");
}

// Without a terminal to ask on and without --yes, the first run must end with 2 and send no
// DELETE. The confirmed run reports on standard error, so standard output stays empty even with -o
// json.
TEST_F(AlertChannelsTest, RemoveAsksAndReports) {
    api.On("DELETE", std::string(kChannels) + "/c1", Reply::json(204, ""));
    auto noTerm = app();
    EXPECT_EQ(noTerm->run({"alerts", "channels", "rm", "hook"}), 2);
    EXPECT_EQ(noTerm->errText(),
              "Error: Delete alert channel hook: pass --yes to confirm in a non-interactive session\n");
    EXPECT_EQ(api.Count("DELETE", std::string(kChannels) + "/c1"), 0);
    auto t = app();
    ASSERT_EQ(t->run({"alerts", "channels", "delete", "hook", "-y", "-o", "json"}), 0) << t->errText();
    EXPECT_EQ(api.Count("DELETE", std::string(kChannels) + "/c1"), 1);
    EXPECT_EQ(t->outText(), "");
    EXPECT_EQ(t->errText(), "Deleted alert channel hook.\n");
}

// A word that names no subcommand must be refused; were it ignored, the group would list its
// records as if nothing were wrong. "remove" is such a word, although rm and delete work.
TEST_F(AlertChannelsTest, GroupsAndWordsThatNameNoSubcommand) {
    auto help = app();
    ASSERT_EQ(help->run({"alert"}), 0);
    EXPECT_NE(help->outText().find("Alert rules fire on region capacity"), std::string::npos);
    // The first element spells out its type because the loop's braced list needs one to deduce
    // from; the nested braces after it are then converted to that type.
    for (std::vector<std::string> args : {std::vector<std::string>{"alerts", "channels", "remove", "ops"},
                                          {"alerts", "rules", "remove", "ops"}, {"alerts", "events", "x"}}) {
        auto t = app();
        EXPECT_EQ(t->run(args), 2) << args[2];
        EXPECT_EQ(t->errText().rfind("Error: unknown command \"" + args[2] + "\"", 0), 0u) << t->errText();
    }
    EXPECT_TRUE(api.Requests().empty());
}

// The secret arrives on standard input and the address as a flag, and neither may show up in the
// trace on standard error. The last check gives the first two their meaning: without it they would
// also pass if nothing had been traced. The address is searched with its path because the bare
// host is also part of the answer.
TEST_F(AlertChannelsTest, DebugTraceKeepsChannelSecretsOut) {
    api.On("POST", kChannels, Reply::json(201, data(R"({"id":"c9","name":"hook","type":"webhook",
        "config":{"url_host":"h.example","secret_set":true}})")));
    auto t = app("topsecret-signing-key\n");
    ASSERT_EQ(t->run({"alerts", "channels", "create", "hook", "--type", "webhook", "--url", "https://h.example/p",
                      "--secret", "-", "--debug"}),
              0)
        << t->errText();
    EXPECT_EQ(t->errText().find("topsecret"), std::string::npos) << t->errText();
    EXPECT_EQ(t->errText().find("h.example/p"), std::string::npos) << t->errText();
    EXPECT_NE(t->errText().find("[redacted: "), std::string::npos) << t->errText();
}
