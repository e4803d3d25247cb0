// zelk gateway consumers and keys: listing, the bodies of creates and updates, route scopes,
// expiry and overlap texts, and a new key shown once on standard output and never in the trace.
#include "cmd/gateway/gateway_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kKey = R"({"id":"key9","consumer_id":"con1","name":"production","prefix":"zk_live_ab","status":"active",
    "rotated_from_id":"key1","key":"zk_live_abSECRET123"})";

class ConsumersCmd : public test::GatewayTest {
protected:
    // Runs keys create with the flags and answers the body it sent.
    nlohmann::json createKey(std::vector<std::string> flags, int want = 0) {
        api.On("POST", "/api-consumers/con1/keys", data(kKey));
        std::vector<std::string> args = {"gateway", "keys", "create", "con1", "--name", "production"};
        args.insert(args.end(), flags.begin(), flags.end());
        auto t = app();
        lastCode = t->run(args);
        lastErr = t->errText();
        EXPECT_EQ(lastCode, want) << lastErr;
        return lastCode == 0 ? J(api.Last().Body) : nlohmann::json();
    }
    int lastCode = 0;
    std::string lastErr;
};

}  // namespace

TEST_F(ConsumersCmd, ListsConsumers) {
    api.On("GET", "/api-consumers", data(R"([
        {"id":"con1","scope":"gateway","name":"acme","external_id":"CUST-1","plan":{"id":"pl1","name":"pro"},
         "keys":{"total":3,"active":2},"status":"active"},
        {"id":"con2","scope":"organization","name":"beta","status":"suspended"}])"));
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "consumers", "--gateway", "eu-1"}), 0) << t->errText();
    EXPECT_EQ(api.Last().RawQuery, "gateway_id=gw1");
    EXPECT_EQ(t->outText(),
              "ID     NAME   SCOPE          EXTERNAL ID   PLAN   KEYS   STATUS\n"
              "con1   acme   gateway        CUST-1        pro    2/3    active\n"
              "con2   beta   organization   -             -      -      suspended\n");
    auto all = app();
    ASSERT_EQ(all->run({"gateway", "consumer", "list"}), 0);
    EXPECT_EQ(api.Last().RawQuery, "");
}

TEST_F(ConsumersCmd, CreateReportsOnStandardOutput) {
    api.On("POST", "/api-consumers", data(R"({"id":"con1","name":"acme","status":"active"})"));
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "consumers", "create", "acme", "--external-id", "CUST-1", "-q"}), 0) << t->errText();
    EXPECT_EQ(J(api.Last().Body), J(R"({"name":"acme","external_id":"CUST-1"})"));
    EXPECT_EQ(t->outText(), "Consumer acme (con1) created. `zelk gateway keys create con1 --name …` gives it a key.\n");
    EXPECT_EQ(t->errText(), "");

    auto j = app();
    ASSERT_EQ(j->run({"gateway", "consumers", "create", "acme", "--gateway", "u1.us-1.zelk.dev", "-o", "json"}), 0);
    EXPECT_EQ(J(api.Last().Body), J(R"({"gateway_id":"gw2","name":"acme"})"));
    EXPECT_EQ(J(j->outText())["id"], "con1");
}

TEST_F(ConsumersCmd, UpdateSendsExactlyTheGivenFlags) {
    api.On("PATCH", "/api-consumers/con1", data(R"({"id":"con1","name":"acme","status":"suspended"})"));
    expectBodies({"gateway", "consumers", "update", "con1"},
                 {
                     {{"--email", ""}, R"({"email":null})"},
                     {{"--name", ""}, R"({"name":""})"},
                     {{"--plan", "", "--external-id", "C-2", "--jwt-subject", ""},
                      R"({"plan_id":null,"external_id":"C-2","jwt_subject":null})"},
                     {{"--status", "suspended"}, R"({"status":"suspended"})"},
                     {{}, "nothing to change", 2},
                     {{"--status", "Suspended"}, "--status must be active or suspended", 2},
                     {{"--status", ""}, "--status must be active or suspended", 2},
                 });
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "consumers", "update", "con1", "--status", "suspended"}), 0);
    EXPECT_EQ(t->outText(), "Consumer acme updated (suspended).\n");
}

TEST_F(ConsumersCmd, RouteScopes) {
    struct Case {
        std::vector<std::string> flags;
        std::string scopes;
    };
    for (const Case& c : std::vector<Case>{
             {{"--route", "/orders:get,,post "}, R"([{"route_id":"/orders","methods":["GET","POST"]}])"},
             {{"--route", "r1:", "--route", "a,b"}, R"([{"route_id":"r1"},{"route_id":"a,b"}])"},
             {{"--gateway", "eu-1", "--route", "orders:GET", "--route", "rt2"},
              R"([{"route_id":"rt1","methods":["GET"]},{"route_id":"rt2"}])"},
         }) {
        EXPECT_EQ(createKey(c.flags)["scopes"], J(c.scopes)) << c.scopes;
    }
    EXPECT_FALSE(createKey({}).contains("scopes"));
    createKey({"--gateway", "eu-1", "--route", "//orders"}, 2);
    EXPECT_EQ(lastErr, "Error: gateway api.acme.com has no route \"//orders\"\n");
    createKey({"--gateway", "nowhere"}, 2);
    EXPECT_EQ(lastErr, "Error: no gateway \"nowhere\" (zelk gateway ls lists them)\n");
}

TEST_F(ConsumersCmd, ExpiryTexts) {
    struct Case {
        std::string text, sent;  // sent empty: refused
    };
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
    EXPECT_FALSE(createKey({"--expires", "  "}).contains("expires_at"));
}

TEST_F(ConsumersCmd, KeyChecksComeBeforeTheLogin) {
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

TEST_F(ConsumersCmd, RotationOverlap) {
    struct Case {
        std::string overlap;
        std::string body;  // empty: refused
    };
    api.On("POST", "/api-keys/key1/rotate", data(kKey));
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
    EXPECT_EQ(api.Last().Body, "{}");
    EXPECT_EQ(t->outText(),
              "zk_live_abSECRET123\n"
              "\n"
              "New key key9 replaces key1. It is shown this once: give it to the consumer now.\n");
}

TEST_F(ConsumersCmd, NewKeyShownOnceAndNeverTraced) {
    api.On("POST", "/api-consumers/con1/keys", data(kKey));
    api.On("POST", "/api-keys/key1/rotate", data(kKey));
    for (auto args : {std::vector<std::string>{"gateway", "keys", "create", "con1", "--name", "production"},
                      {"gateway", "keys", "rotate", "key1"}}) {
        args.push_back("--debug");
        auto t = app();
        ASSERT_EQ(t->run(args), 0) << t->errText();
        EXPECT_NE(t->outText().find("zk_live_abSECRET123"), std::string::npos);
        EXPECT_EQ(t->errText().find("SECRET123"), std::string::npos) << t->errText();
        EXPECT_NE(t->errText().find(R"("key":"[redacted]")"), std::string::npos) << t->errText();
        EXPECT_NE(t->errText().find(R"("prefix":"zk_live_ab")"), std::string::npos);  // the rest stays readable
    }
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "keys", "create", "con1", "--name", "production", "-o", "json"}), 0);
    EXPECT_EQ(J(t->outText())["key"], "zk_live_abSECRET123");
    EXPECT_EQ(t->outText().find("shown this once"), std::string::npos);
}

TEST_F(ConsumersCmd, KeyListAndRevoke) {
    api.On("GET", "/api-consumers/con1/keys", data(R"([
        {"id":"key1","name":"production","prefix":"zk_ab","scopes":[{"route_id":"rt1"},{"route_id":"rt2"}],
         "status":"active","expires_at":"2027-01-01T00:00:00Z","last_used_at":"2026-09-30T10:00:00Z"},
        {"id":"key2","name":"ci","prefix":"zk_cd","status":"revoked"}])"));
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "keys", "ls", "con1"}), 0) << t->errText();
    EXPECT_EQ(t->outText(),
              "ID     NAME         PREFIX   ROUTES   STATUS    EXPIRES                LAST USED\n"
              "key1   production   zk_ab…   2        active    2027-01-01T00:00:00Z   2026-09-30T10:00:00Z\n"
              "key2   ci           zk_cd…   all      revoked   -                      -\n");

    auto asked = app();
    EXPECT_EQ(asked->run({"gateway", "keys", "revoke", "key1"}), 2);
    EXPECT_EQ(asked->errText(),
              "Error: Revoke key key1? It cannot be undone: pass --yes to confirm in a non-interactive session\n");
    api.On("POST", "/api-keys/key1/revoke", data(R"({"id":"key1","prefix":"zk_ab","status":"revoked"})"));
    auto ok = app();
    ASSERT_EQ(ok->run({"gateway", "keys", "revoke", "key1", "--yes", "-q"}), 0);
    EXPECT_EQ(ok->outText(), "Key zk_ab… (key1) revoked.\n");
    EXPECT_EQ(api.Count("POST", "/api-keys/key1/revoke"), 1);
}

TEST_F(ConsumersCmd, UnknownIdsAreNotSupported) {
    // Every consumer and key answer goes through the wrapper, an unknown id's 404 included.
    auto t = app();
    EXPECT_EQ(t->run({"gateway", "consumers", "rm", "con404", "-y"}), 4);
    EXPECT_EQ(t->errText(), "Error: not supported by this Zelk API\n");

    api.On("DELETE", "/api-consumers/con1", Reply::json(204, ""));
    auto ok = app();
    ASSERT_EQ(ok->run({"gateway", "consumers", "rm", "con1", "-y", "-o", "yaml"}), 0);
    EXPECT_EQ(ok->outText(), "deleted: con1\n");
}
