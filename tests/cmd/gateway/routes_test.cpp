// zelk gateway routes add, rm and set: the checks before any request, the three ways a new
// route gets its authentication, and the removal of a route that would otherwise stay public.
#include "cmd/gateway/gateway_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// The helpers keep the gateway eu-1 and the path orders fixed, so a test states only its flags and
// the server's answers. What the answer to the POST contains decides which requests follow it.
class RoutesCmd : public test::GatewayTest {
protected:
    // The path is given without its slash, while the requests and messages carry /orders, so each
    // test built on this also passes through the path's normalisation.
    std::vector<std::string> add(std::vector<std::string> flags) {
        std::vector<std::string> args = {"gateway", "routes", "add", "eu-1", "orders"};
        args.insert(args.end(), flags.begin(), flags.end());
        return args;
    }
    // The gateway as read again after the change: rt9 with key authentication.
    void reread() {
        // The mode is key even where a test asks for jwt, so output that says key can only come
        // from this second reading and not from the flags.
        api.On("GET", "/gateways/gw1", data(R"({"id":"gw1","routes":[{"id":"rt9","path":"/orders","project_id":"p1",
            "project":{"name":"shop"},"auth_mode":"key","url":"https://api.acme.com/orders"}]})"));
    }
};

}  // namespace

TEST_F(RoutesCmd, RefusesBadFlagsBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The first case fails on HEAD alone, as get is accepted in lower case; --auth is compared
    // exactly, so Key is refused. The JWT flags depend on --jwks-url in both add and set, and a
    // set without any change flag is an error rather than an empty request.
    const std::vector<Case> cases = {
        {add({"--method", "get", "--method", "HEAD"}), "--method must be GET, POST, PUT, PATCH or DELETE"},
        {add({"--auth", "Key"}), "--auth must be public, key or jwt"},
        {add({"--issuer", "https://id"}), "--issuer, --audience, --subject-claim and --require-consumer need --jwks-url"},
        {add({"--require-consumer"}), "--issuer, --audience, --subject-claim and --require-consumer need --jwks-url"},
        {add({"--auth", "jwt"}), "--auth jwt needs --jwks-url"},
        {{"gateway", "routes", "set", "eu-1", "orders", "--audience", "x"},
         "--issuer, --audience, --subject-claim and --require-consumer need --jwks-url"},
        {{"gateway", "routes", "set", "eu-1", "orders"}, "nothing to change: pass --auth, --jwks-url or --gateway-only"},
    };
    for (const auto& c : cases) {
        auto t = app();
        EXPECT_EQ(t->run(c.args), 2) << c.error;
        EXPECT_EQ(t->errText(), "Error: " + c.error + "\n");
    }
    // The api is not reset between cases, so this one check covers them all: a single request from
    // any case, even a read, fails it.
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(RoutesCmd, CreatedWithItsAuthentication) {
    // The answer names an auth_mode, which tells the command that the server took the
    // authentication with the creation. The PATCH and the second reading are then skipped.
    api.On("POST", "/gateways/gw1/routes", data(R"({"id":"rt9","path":"/orders","project_id":"p1",
        "project":{"name":"shop"},"methods":["GET","POST"],"auth_mode":"key","url":""})"));
    auto t = app();
    ASSERT_EQ(t->run(add({"--method", "get", "--method", "Post", "--auth", "key"})), 0) << t->errText();
    auto posts = api.Requests("POST", "/gateways/gw1/routes");
    ASSERT_EQ(posts.size(), 1u);
    // The methods are sent in upper case whatever the flags' case: get and Post become GET and
    // POST.
    EXPECT_EQ(J(posts[0].Body), J(R"({"project_id":"p1","path":"/orders","methods":["GET","POST"],"auth_mode":"key"})"));
    EXPECT_EQ(changes().size(), 1u);  // no second step
    // The printed route is taken from the answer to the POST, so the gateway need not be read
    // again.
    EXPECT_EQ(api.Count("GET", "/gateways/gw1"), 0);
    // The sentence goes to the error stream and the route itself to standard output, where the
    // empty url shows as a dash.
    EXPECT_EQ(t->errText(), "Route /orders of api.acme.com leads to shop.\n");
    EXPECT_EQ(t->outText(),
              "Route:     rt9\n"
              "Path:      /orders\n"
              "Project:   shop\n"
              "Methods:   GET, POST\n"
              "Auth:      key\n"
              "URL:       -\n");
}

TEST_F(RoutesCmd, OlderServerGetsTheAuthenticationInASecondStep) {
    // No auth_mode in this answer means that the server ignored it, so the command sets it with a
    // PATCH and then reads the gateway again for the full route.
    api.On("POST", "/gateways/gw1/routes", data(R"({"id":"rt9","path":"/orders","project_id":"p1"})"));
    api.On("PATCH", "/gateways/gw1/routes/rt9", data(R"({"id":"rt9"})"));
    reread();
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "routes", "add", "eu-1", "///orders", "--auth", "jwt", "--jwks-url", "https://id/jwks",
                      "--gateway-only=false", "-o", "json"}),
              0)
        << t->errText();
    // Leading slashes collapse to one: ///orders is sent as /orders.
    EXPECT_EQ(J(api.Requests("POST", "/gateways/gw1/routes")[0].Body)["path"], "/orders");
    // The PATCH carries everything the POST could not settle. require_consumer goes along as false
    // although its flag was not given, and gateway_only is sent because the flag was given, even
    // with the value false.
    EXPECT_EQ(J(api.Requests("PATCH", "/gateways/gw1/routes/rt9")[0].Body),
              J(R"({"auth_mode":"jwt","jwt":{"jwks_url":"https://id/jwks","require_consumer":false},"gateway_only":false})"));
    EXPECT_EQ(api.Count("GET", "/gateways/gw1"), 1);
    EXPECT_EQ(J(t->outText())["auth_mode"], "key");  // the route as read again

    // A public route sends no second step but is still read again.
    reset();
    api.On("POST", "/gateways/gw1/routes", data(R"({"id":"rt9","path":"/orders","project_id":"p1"})"));
    reread();
    auto pub = app();
    ASSERT_EQ(pub->run(add({})), 0) << pub->errText();
    EXPECT_EQ(api.Count("PATCH", "/gateways/gw1/routes/rt9"), 0);
    EXPECT_EQ(api.Count("GET", "/gateways/gw1"), 1);
}

// Between the POST and the PATCH the route exists without its authentication. When the PATCH fails
// the command deletes the route, and the error has to say which state is left: nothing created, or
// a public route.
TEST_F(RoutesCmd, FailedAuthenticationRemovesTheNewRoute) {
    struct Case {
        // The status of the clean-up request: 204 means the route is gone, 500 that it stays and
        // the user must act.
        int deleteStatus;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {204, "Error: route /orders was not created: setting its authentication failed: "
                   "not supported by this Zelk API\n"},
             {500, "Error: route /orders was created public; setting its authentication failed "
                   "(zelk gateway routes set): not supported by this Zelk API\n"},
         }) {
        reset();
        api.On("POST", "/gateways/gw1/routes", data(R"({"id":"rt9","path":"/orders","project_id":"p1"})"));
        // The 404 is reported as a call this API does not support, and the server's own message
        // does not appear. It also gives the exit code 4, whatever becomes of the DELETE.
        api.On("PATCH", "/gateways/gw1/routes/rt9", Reply::json(404, R"({"message":"no route"})"));
        api.On("DELETE", "/gateways/gw1/routes/rt9", Reply::json(c.deleteStatus, ""));
        auto t = app();
        EXPECT_EQ(t->run(add({"--auth", "key"})), 4);
        EXPECT_EQ(t->errText(), c.error);
        EXPECT_EQ(t->outText(), "");
        EXPECT_EQ(api.Count("DELETE", "/gateways/gw1/routes/rt9"), 1);  // one attempt, no retry
    }
}

TEST_F(RoutesCmd, EnvironmentRoutes) {
    // The environment is looked up under the name as typed, and the name from the answer is what
    // the route request sends: Staging goes in, staging goes out.
    api.On("GET", "/projects/p1/environments/Staging", data(R"({"name":"staging"})"));
    api.On("POST", "/gateways/gw1/routes", data(R"({"id":"rt9","path":"/orders","project_id":"p1",
        "environment":"staging","auth_mode":"public"})"));
    auto t = app();
    ASSERT_EQ(t->run(add({"--env", "Staging"})), 0) << t->errText();
    EXPECT_EQ(J(api.Last().Body)["environment"], "staging");
    EXPECT_EQ(t->errText(), "Route /orders of api.acme.com leads to shop (staging).\n");

    // An environment the project lacks, as the route request reports it.
    api.On("POST", "/gateways/gw1/routes",
           Reply::json(422, R"({"message":"no such environment","code":"environment_not_found"})"));
    auto missing = app();
    EXPECT_EQ(missing->run(add({"--env", "Staging"})), 4);
    EXPECT_EQ(missing->errText(), "Error: environment \"staging\" not found\n");
}

TEST_F(RoutesCmd, RemoveAsksAndReports) {
    auto t = app();
    EXPECT_EQ(t->run({"gateway", "routes", "rm", "eu-1", "/admin"}), 2);
    // Only changes are counted here, because the command may read the gateway to find the route
    // before it asks.
    EXPECT_TRUE(changes().empty());

    // The input is the answer to the question, and it is asked only because terminal is set.
    // Declining exits with 1, while having no way to ask exits with 2.
    auto declined = app("n\n");
    declined->terminal = true;
    EXPECT_EQ(declined->run({"gateway", "routes", "rm", "eu-1", "/admin"}), 1);
    // The typed answer is not echoed into the captured text, so Aborted follows the question on
    // the same line.
    EXPECT_EQ(declined->errText(), "Remove route /admin (shop (staging)) from api.acme.com [y/N] Aborted.\n");
    EXPECT_TRUE(changes().empty());

    api.On("DELETE", "/gateways/gw1/routes/rt2", Reply::json(204, ""));
    auto ok = app();
    // The path is matched without its slash and resolved to rt2 for the request. The sentence
    // stays on the error stream, so standard output remains valid JSON.
    ASSERT_EQ(ok->run({"gateway", "routes", "rm", "eu-1", "admin", "-y", "-o", "json"}), 0);
    EXPECT_EQ(J(ok->outText()), J(R"({"removed":true,"route":"rt2","path":"/admin"})"));
    EXPECT_EQ(ok->errText(), "Removed route /admin of api.acme.com.\n");
}

TEST_F(RoutesCmd, SetSendsTheGivenAuthentication) {
    // Every row gets this same answer, so the rows below check only what is sent, not what comes
    // back.
    api.On("PATCH", "/gateways/gw1/routes/rt1", data(R"({"id":"rt1","path":"/orders","gateway_only":true})"));
    // Only the given settings are sent, so the others are left alone. Unlike add, set accepts jwt
    // without --jwks-url; but once a jwt object is sent, it includes require_consumer as false.
    expectBodies({"gateway", "routes", "set", "eu-1", "orders"},
                 {
                     {{"--gateway-only=false"}, R"({"gateway_only":false})"},
                     {{"--auth", "jwt"}, R"({"auth_mode":"jwt"})"},  // left to the server
                     {{"--jwks-url", "https://id/jwks", "--subject-claim", "cid"},
                      R"({"jwt":{"jwks_url":"https://id/jwks","subject_claim":"cid","require_consumer":false}})"},
                 });
    auto t = app();
    // The route is named by its id here, where the rows above use its path. The answer brings
    // gateway_only but no auth_mode, and the sentence still states both.
    ASSERT_EQ(t->run({"gateway", "routes", "set", "eu-1", "rt1", "--auth", "public"}), 0);
    EXPECT_EQ(t->outText(), "Route /orders: public, gateway only. The region applies it within seconds.\n");
}
