// zelk gateway keys: route scopes, expiry and overlap texts, the checks before the login, and a
// new key shown once on standard output and never in the trace.
#include "cmd/gateway/gateway_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Checks how the key commands turn flags into request bodies, and where a new secret may appear.
// Creating and rotating share this one canned reply, which holds the secret and the id of the key
// it replaces. Create tests go through a helper that registers the reply, runs the command and
// hands back the body sent, leaving the exit code and error text in fields for the test to read.
// Durations are measured from the fixture's fixed clock, so exact times can be expected.
const char* kKey = R"({"id":"key9","consumer_id":"con1","name":"production","prefix":"zk_live_ab","status":"active",
    "rotated_from_id":"key1","key":"zk_live_abSECRET123"})";

// Holds the outcome of the latest create run. Both fields are overwritten by each call, so a test
// must read the error before it creates another key.
class KeysCmd : public test::GatewayTest {
protected:
    // Runs keys create with the flags and answers the body it sent.
    nlohmann::json createKey(std::vector<std::string> flags, int want = 0) {
        api.On("POST", "/api-consumers/con1/keys", data(kKey));
        std::vector<std::string> args = {"gateway", "keys", "create", "con1", "--name", "production"};
        args.insert(args.end(), flags.begin(), flags.end());
        auto t = app();
        lastCode = t->run(args);
        lastErr = t->errText();
        // This must be EXPECT: the ASSERT macros return without a value, which doesn't compile in
        // a function that returns JSON.
        EXPECT_EQ(lastCode, want) << lastErr;
        // After a refusal the last request, if there is one, belongs to an earlier step, so a null
        // value is returned in its place.
        return lastCode == 0 ? J(api.Last().Body) : nlohmann::json();
    }
    int lastCode = 0;
    std::string lastErr;
};

}  // namespace

TEST_F(KeysCmd, RouteScopes) {
    struct Case {
        std::vector<std::string> flags;
        std::string scopes;
    };
    // The part after the colon lists methods: they are trimmed and put in capitals and empty ones
    // dropped, so "get,,post " becomes GET and POST. With nothing after the colon, the methods
    // field is left out. A comma before any colon belongs to the route, so a,b stays one. Without
    // --gateway the route text is sent as it stands, while with it orders is looked up and sent as
    // rt1.
    for (const Case& c : std::vector<Case>{
             {{"--route", "/orders:get,,post "}, R"([{"route_id":"/orders","methods":["GET","POST"]}])"},
             {{"--route", "r1:", "--route", "a,b"}, R"([{"route_id":"r1"},{"route_id":"a,b"}])"},
             {{"--gateway", "eu-1", "--route", "orders:GET", "--route", "rt2"},
              R"([{"route_id":"rt1","methods":["GET"]},{"route_id":"rt2"}])"},
         }) {
        EXPECT_EQ(createKey(c.flags)["scopes"], J(c.scopes)) << c.scopes;
    }
    // Without --route the field is absent, not an empty list. The key listing shows such a key as
    // having all routes.
    EXPECT_FALSE(createKey({}).contains("scopes"));
    createKey({"--gateway", "eu-1", "--route", "//orders"}, 2);
    EXPECT_EQ(lastErr, "Error: gateway api.acme.com has no route \"//orders\"\n");
    // The gateway is looked up even when no route needs it, so a wrong name is refused and not
    // ignored.
    createKey({"--gateway", "nowhere"}, 2);
    EXPECT_EQ(lastErr, "Error: no gateway \"nowhere\" (zelk gateway ls lists them)\n");
}

TEST_F(KeysCmd, ExpiryTexts) {
    struct Case {
        std::string text, sent;  // sent empty: refused
    };
    // Times are sent in UTC with whole seconds: 12:00:00.75 at +02:00 becomes 10:00:00Z. Durations
    // count from 2026-10-01T12:00:00Z, so 90d lands on 30 December at noon. Zero, negative and
    // fractional-day values are refused.
    for (const Case& c : std::vector<Case>{
             {"2027-01-01", "2027-01-01T00:00:00Z"},
             {"2027-01-01T12:00:00.75+02:00", "2027-01-01T10:00:00Z"},
             {" 90d ", "2026-12-30T12:00:00Z"},
             {"1h30m", "2026-10-01T13:30:00Z"},
             {"0d", ""},
             {"1.5d", ""},
             {"-1h", ""},
             {"tomorrow", ""},
         }) {
        auto body = createKey({"--expires", c.text}, c.sent.empty() ? 2 : 0);
        if (c.sent.empty()) {
            EXPECT_EQ(lastErr, "Error: --expires \"" + std::string(util::trimSpace(c.text)) +
                                   "\" is neither a time (2027-01-01) nor a duration (90d)\n");
        } else {
            EXPECT_EQ(body["expires_at"], c.sent) << c.text;
        }
    }
    // A value of blanks only counts as no expiry given and is not refused.
    EXPECT_FALSE(createKey({"--expires", "  "}).contains("expires_at"));
}

TEST_F(KeysCmd, KeyChecksComeBeforeTheLogin) {
    // Neither a token nor an API address is left, so these runs can't get past the login. Each has
    // a fault in its flags alone: no name, an unreadable expiry, a zero overlap with a unit, or
    // nothing to update.
    tok.set(nullptr);
    url.set(nullptr);
    for (auto args : {std::vector<std::string>{"gateway", "keys", "create", "con1"},
                      {"gateway", "keys", "create", "con1", "--name", "x", "--expires", "soon"},
                      {"gateway", "keys", "rotate", "key1", "--overlap", "0s"},
                      {"gateway", "consumers", "update", "con1"}}) {
        auto t = app();
        EXPECT_EQ(t->run(args), 2) << t->errText();
    }
}

TEST_F(KeysCmd, RotationOverlap) {
    struct Case {
        std::string overlap;
        std::string body;  // empty: refused
    };
    api.On("POST", "/api-keys/key1/rotate", data(kKey));
    // The API takes whole minutes: 7d is 7 × 24 × 60 = 10080, and 90s is cut down to 1. Cutting
    // 30s the same way would give 0 and end the overlap, so it is raised to 1. Only a bare 0 asks
    // for no overlap; 0s is refused.
    for (const Case& c : std::vector<Case>{
             {"90m", R"({"overlap_minutes":90})"},
             {"7d", R"({"overlap_minutes":10080})"},
             {"30s", R"({"overlap_minutes":1})"},  // under a minute still overlaps
             {"90s", R"({"overlap_minutes":1})"},
             {"0", R"({"overlap_minutes":0})"},
             {"0s", ""},
             {" 1h", R"({"overlap_minutes":60})"},
             {" x", ""},  // not trimmed in the message
         }) {
        auto t = app();
        int code = t->run({"gateway", "keys", "rotate", "key1", "--overlap", c.overlap});
        if (c.body.empty()) {
            EXPECT_EQ(code, 2) << c.overlap;
            EXPECT_EQ(t->errText(), "Error: --overlap \"" + c.overlap + "\" is not a duration (30m, 24h, 7d or 0)\n");
        } else {
            ASSERT_EQ(code, 0) << c.overlap << t->errText();
            EXPECT_EQ(J(api.Last().Body), J(c.body)) << c.overlap;
        }
    }
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "keys", "rotate", "key1"}), 0);
    // Leaving the flag out sends an empty object, which differs from sending 0 minutes.
    EXPECT_EQ(api.Last().Body, "{}");
    // The key stands alone on the first line, so a script can take it from there.
    EXPECT_EQ(t->outText(),
              "zk_live_abSECRET123\n"
              "\n"
              "New key key9 replaces key1. It is shown this once: give it to the consumer now.\n");
}

TEST_F(KeysCmd, NewKeyShownOnceAndNeverTraced) {
    api.On("POST", "/api-consumers/con1/keys", data(kKey));
    api.On("POST", "/api-keys/key1/rotate", data(kKey));
    for (auto args : {std::vector<std::string>{"gateway", "keys", "create", "con1", "--name", "production"},
                      {"gateway", "keys", "rotate", "key1"}}) {
        // The trace goes to standard error and includes the reply that holds the key, so both
        // commands must mask it there.
        args.push_back("--debug");
        auto t = app();
        ASSERT_EQ(t->run(args), 0) << t->errText();
        EXPECT_NE(t->outText().find("zk_live_abSECRET123"), std::string::npos);
        // Only the tail of the key is searched for, because its start is also the prefix, which
        // the trace may show.
        EXPECT_EQ(t->errText().find("SECRET123"), std::string::npos) << t->errText();
        EXPECT_NE(t->errText().find(R"("key":"[redacted]")"), std::string::npos) << t->errText();
        EXPECT_NE(t->errText().find(R"("prefix":"zk_live_ab")"), std::string::npos);  // the rest stays readable
    }
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "keys", "create", "con1", "--name", "production", "-o", "json"}), 0);
    // JSON output carries the key as a field and leaves out the sentence about it, which would
    // break parsing.
    EXPECT_EQ(J(t->outText())["key"], "zk_live_abSECRET123");
    EXPECT_EQ(t->outText().find("shown this once"), std::string::npos);
}

// A key holding what a terminal acts on (an OSC 52 sequence writes its clipboard) prints nothing:
// the error names the key made, never its value.
TEST_F(KeysCmd, NoKeyATerminalWouldActOnIsPrinted) {
    const std::string key = R"({"id":"key9","name":"production","rotated_from_id":"key1","key":"zk_\u001b]52;c;eA==\u0007"})";
    api.On("POST", "/api-consumers/con1/keys", data(key.c_str()));
    api.On("POST", "/api-keys/key1/rotate", data(key.c_str()));
    const std::string refused =
        ", but printing it failed: the API answered an API key holding a control character or a byte that is not "
        "UTF-8; it is not printed\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The rotate case asks for JSON to show that this format is held to the same rule as plain
    // text.
    const Case cases[] = {
        {{"gateway", "keys", "create", "con1", "--name", "production"},
         "Error: key \"production\" was created (id key9)" + refused},
        {{"gateway", "keys", "rotate", "key1", "-o", "json"},
         "Error: key \"production\" was created (id key9) to replace key1" + refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        auto t = app();
        // The key already exists on the server when printing is refused, so the run fails with 1
        // and the error gives the id by which it can be found.
        EXPECT_EQ(t->run(c.args), 1);
        EXPECT_EQ(t->outText(), "");
        EXPECT_EQ(t->errText(), c.err);
    }
}

TEST_F(KeysCmd, KeyListAndRevoke) {
    api.On("GET", "/api-consumers/con1/keys", data(R"([
        {"id":"key1","name":"production","prefix":"zk_ab","scopes":[{"route_id":"rt1"},{"route_id":"rt2"}],
         "status":"active","expires_at":"2027-01-01T00:00:00Z","last_used_at":"2026-09-30T10:00:00Z"},
        {"id":"key2","name":"ci","prefix":"zk_cd","status":"revoked"}])"));
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "keys", "ls", "con1"}), 0) << t->errText();
    // ROUTES counts the scopes, 2 for key1, and reads "all" when the record has none.
    EXPECT_EQ(t->outText(),
              "ID     NAME         PREFIX   ROUTES   STATUS    EXPIRES                LAST USED\n"
              "key1   production   zk_ab…   2        active    2027-01-01T00:00:00Z   2026-09-30T10:00:00Z\n"
              "key2   ci           zk_cd…   all      revoked   -                      -\n");

    auto asked = app();
    // No reply to the revoke is registered yet, as this run must stop at the question.
    EXPECT_EQ(asked->run({"gateway", "keys", "revoke", "key1"}), 2);
    EXPECT_EQ(asked->errText(),
              "Error: Revoke key key1? It cannot be undone: pass --yes to confirm in a non-interactive session\n");
    api.On("POST", "/api-keys/key1/revoke", data(R"({"id":"key1","prefix":"zk_ab","status":"revoked"})"));
    auto ok = app();
    ASSERT_EQ(ok->run({"gateway", "keys", "revoke", "key1", "--yes", "-q"}), 0);
    EXPECT_EQ(ok->outText(), "Key zk_ab… (key1) revoked.\n");
    // The count covers both runs, so 1 proves that the unconfirmed one sent nothing.
    EXPECT_EQ(api.Count("POST", "/api-keys/key1/revoke"), 1);
}
