// zelk gateway: the gateway and route lookups, listing and showing gateways, creating one
// against servers that lack the endpoint, the custom domain and the developer page.
#include "cmd/gateway/gateway_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Drives the gateway commands through a fresh app per run and checks what reaches the fake API and
// what comes back on the two output streams. The fixture registers the project, region and gateway
// lookups before each test, and a test overrides one by registering the same method and path
// again. Most commands first turn a loose gateway reference into an id from the listed gateways,
// then send their own request, so expected paths hold gw1 even where the command was given eu-1.
class GatewayCmd : public test::GatewayTest {};

}  // namespace

TEST_F(GatewayCmd, ResolvesGatewaysExactly) {
    struct Case {
        std::string ref, id;  // id empty: refused
    };
    // A reference may be an id, a region name or id, a host or a custom domain. Blanks around it
    // are dropped, but case and a trailing dot count, so EU-1 matches nothing.
    for (const Case& c : std::vector<Case>{
             {"gw2", "gw2"},
             {"eu-1", "gw1"},  // two gateways in eu-1: the first listed
             {"  eu-1\t", "gw1"},
             {"r2", "gw2"},  // no region record: its region id
             {"u1.us-1.zelk.dev", "gw2"},
             {"api.acme.com", "gw1"},
             {"EU-1", ""},
             {"u1.eu-1.zelk.dev.", ""},
             {"", ""},  // an empty custom domain matches nothing
         }) {
        auto t = app();
        int code = t->run({"gateway", "get", c.ref, "-o", "json"});
        // Refusals exit with 2 and quote the reference, so an empty one reads as a pair of quotes
        // with nothing between.
        if (c.id.empty()) {
            EXPECT_EQ(code, 2) << c.ref;
            EXPECT_NE(t->errText().find("no gateway \"" + std::string(util::trimSpace(c.ref)) +
                                        "\" (zelk gateway ls lists them)"),
                      std::string::npos)
                << t->errText();
        } else {
            ASSERT_EQ(code, 0) << c.ref << t->errText();
            EXPECT_EQ(J(t->outText())["id"], c.id) << c.ref;
        }
    }
}

TEST_F(GatewayCmd, ResolvesRoutesByIdOrPath) {
    api.On("DELETE", "/gateways/gw1/routes/*", Reply::json(204, ""));
    struct Case {
        std::string ref, route;
    };
    // A path may leave out its one leading slash, so orders finds /orders. Doubled slashes are not
    // collapsed and case is kept, which is why //orders and Orders are refused.
    for (const Case& c : std::vector<Case>{{"rt2", "rt2"}, {"orders", "rt1"}, {"/orders", "rt1"}, {"//orders", ""},
                                           {"Orders", ""}}) {
        auto t = app();
        int code = t->run({"gateway", "routes", "rm", "eu-1", c.ref, "--yes"});
        if (c.route.empty()) {
            EXPECT_EQ(code, 2) << c.ref;
            // The message names the gateway by its custom domain, not by the eu-1 that was typed.
            EXPECT_EQ(t->errText(), "Error: gateway api.acme.com has no route \"" + c.ref + "\"\n");
        } else {
            ASSERT_EQ(code, 0) << c.ref << t->errText();
            // The request path ends in the route's id even when the user gave a path: /orders is
            // deleted as rt1.
            EXPECT_EQ(api.Last().Path, "/gateways/gw1/routes/" + c.route);
        }
    }
    // The three accepted references send one DELETE each. A fourth would mean that a refused one
    // got through.
    EXPECT_EQ(api.Count("DELETE", "/gateways/gw1/routes/*"), 3);
}

TEST_F(GatewayCmd, ListsGateways) {
    // HOST shows the custom domain when there is one, and REGION falls back to the region id, as
    // r2 does for gw2. PROTECTED counts routes with a key or JWT check: gw1 has rt1 and rt2, while
    // rt3 is gateway only without an auth mode and isn't counted, giving 2 of 3.
    const std::string table =
        "ID    REGION   HOST                ROUTES   PROTECTED   STATUS\n"
        "gw1   eu-1     api.acme.com        3        2           ready\n"
        "gw2   r2       u1.us-1.zelk.dev    0        0           pending\n"
        "gw3   eu-1     u1.eu-1b.zelk.dev   0        0           ready\n";
    // The bare group lists too, and the gw and gateways aliases must give the same table.
    for (auto args : {std::vector<std::string>{"gateway"}, {"gw", "ls"}, {"gateways", "list"}}) {
        auto t = app();
        ASSERT_EQ(t->run(args), 0) << t->errText();
        EXPECT_EQ(t->outText(), table);
    }
    // This replaces the fixture's reply for the same path. With no rows, the header still prints
    // and the hint follows it.
    api.On("GET", "/gateways", Reply::json(200, R"({"data":[]})"));
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "ls"}), 0);
    EXPECT_EQ(t->outText(),
              "ID   REGION   HOST   ROUTES   PROTECTED   STATUS\n"
              "No gateways: a project created with the gateway endpoint gets one.\n");
}

TEST_F(GatewayCmd, HelpOnlySubgroups) {
    for (const char* group : {"routes", "keys", "domain"}) {
        auto t = app();
        ASSERT_EQ(t->run({"gateway", group}), 0) << group;
        EXPECT_NE(t->outText().find("Usage:"), std::string::npos) << group;
    }
    // Checked after the loop, so it covers the three groups together: help must not even look up a
    // project or gateway.
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(GatewayCmd, ShowsAGateway) {
    // Only the list holds gw9; no reply is registered for reading it alone, so the details shown
    // come from the list record.
    api.On("GET", "/gateways", Reply::json(200, R"({"data":[{"id":"gw9","status":"degraded","status_message":"cert",
        "knative_region_id":"r1","region":{"id":"r1","name":"eu-1"},"host":"u1.eu-1.zelk.dev","developer_page":true,
        "developer_page_key":"k9","rate_limit":{"average":10},
        "custom_domain_pending":{"domain":"api.acme.com","verification":{"type":"TXT","name":"_zelk.api.acme.com","value":"v=1"}},
        "routes":[{"id":"rt1","path":"/a","project_id":"p1","environment":"staging"},
                  {"id":"rt2","path":"/b","project_id":"p2","project":{"name":"shop"},"methods":["GET"],"auth_mode":"key"}]}]})"));
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "get", "gw9"}), 0) << t->errText();
    // A rate limit without a burst prints burst 0, and a route without an auth mode is public. The
    // page address is built from the fake server's own URL, so it can't be written as a fixed
    // string.
    EXPECT_EQ(t->outText(),
              "ID:               gw9\n"
              "Region:           eu-1\n"
              "Host:             u1.eu-1.zelk.dev\n"
              "Pending domain:   api.acme.com (TXT _zelk.api.acme.com = v=1)\n"
              "IP rate limit:    10/s (burst 0)\n"
              "Developer page:   " + api.URL() + "/developers/k9\n"
              "Status:           degraded\n"
              "Why:              cert\n"
              "\n"
              "ROUTE   PATH   PROJECT      METHODS   AUTH\n"
              "rt1     /a      (staging)   -         public\n"
              "rt2     /b     shop         GET       key\n");
}

TEST_F(GatewayCmd, ListsRoutes) {
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "routes", "ls", "gw1"}), 0) << t->errText();
    // The URL of rt3 is a single blank and prints as a dash, just like the missing one of rt2.
    // With no project record, rt3 shows its project id p2.
    EXPECT_EQ(t->outText(),
              "ROUTE   PATH      PROJECT          METHODS     AUTH                   URL\n"
              "rt1     /orders   shop             GET, POST   key                    https://api.acme.com/orders\n"
              "rt2     /admin    shop (staging)   -           jwt, gateway only      -\n"
              "rt3     /pub      p2               -           public, gateway only   -\n");
    auto empty = app();
    ASSERT_EQ(empty->run({"gateway", "routes", "ls", "gw2"}), 0);
    // The hint names the gateway as r2, its region id, because gw2 has no region record. The
    // lookup accepts that form, so the command can be used as printed.
    EXPECT_EQ(empty->outText(),
              "ROUTE   PATH   PROJECT   METHODS   AUTH   URL\n"
              "No routes: zelk gateway routes add r2 /path -p PROJECT\n");
}

TEST_F(GatewayCmd, MissingEndpointsAreNotSupportedOnlyWhereWrapped) {
    struct Case {
        int status;
        std::string error;
        int code;
    };
    // Only a 404 is turned into the fixed text and exit code 4, which drops the server's own
    // message. A 405 keeps its method, path, status and message and exits with 1.
    for (const Case& c : std::vector<Case>{
             {404, "Error: not supported by this Zelk API\n", 4},
             {405, "Error: POST /gateways: 405 nope\n", 1},
         }) {
        api.On("POST", "/gateways", Reply::json(c.status, R"({"message":"nope"})"));
        auto t = app();
        // Unlike a gateway reference, the region given here matches in either case: EU-1 finds
        // eu-1 and is sent as r1.
        EXPECT_EQ(t->run({"gateway", "create", "EU-1"}), c.code);
        EXPECT_EQ(t->errText(), c.error);
        EXPECT_EQ(J(api.Last().Body), J(R"({"knative_region_id":"r1"})"));
    }
    // The plain read of one gateway maps nothing.
    api.On("GET", "/gateways/gw1", Reply::json(404, R"({"message":"gateway not found"})"));
    api.On("PUT", "/gateways/gw1/custom-domain", Reply::json(404, R"({"message":"no route"})"));
    auto t = app();
    EXPECT_EQ(t->run({"gateway", "domain", "set", "gw1", "api.acme.com"}), 4);
    EXPECT_EQ(t->errText(), "Error: not supported by this Zelk API\n");
}

TEST_F(GatewayCmd, DomainSetPrintsTheRecordsToCreate) {
    api.On("PUT", "/gateways/gw1/custom-domain", data(R"({"id":"gw1","custom_domain_pending":{"domain":"API.acme.com",
        "verification":{"type":"TXT","name":"_zelk.api.acme.com","value":"v=1"},
        "dns_targets":[{"type":"CNAME","name":"api.acme.com","value":"u1.eu-1.zelk.dev"},
                       {"type":"A","name":"api.acme.com","value":"192.0.2.7"}]}})"));
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "domain", "set", "eu-1", "API.acme.com"}), 0) << t->errText();
    // The domain goes out as typed, capitals included.
    EXPECT_EQ(J(api.Last().Body), J(R"({"domain":"API.acme.com"})"));
    // The verification record comes first, then the DNS targets in the order of the reply. The
    // closing hint uses the id gw1, although the command was given eu-1.
    EXPECT_EQ(t->outText(),
              "TYPE    NAME                 VALUE\n"
              "TXT     _zelk.api.acme.com   v=1\n"
              "CNAME   api.acme.com         u1.eu-1.zelk.dev\n"
              "A       api.acme.com         192.0.2.7\n"
              "Create the TXT record and one of the other records, then: zelk gateway domain verify gw1\n");

    // A reply without a pending domain still counts as success, and one sentence takes the place
    // of the table.
    api.On("PUT", "/gateways/gw1/custom-domain", data(R"({"id":"gw1"})"));
    auto none = app();
    ASSERT_EQ(none->run({"gateway", "domain", "set", "eu-1", "api.acme.com"}), 0);
    EXPECT_EQ(none->outText(), "No domain is waiting for verification.\n");
}

TEST_F(GatewayCmd, DomainVerifyRefusal) {
    api.On("POST", "/gateways/gw1/custom-domain/verify",
           Reply::json(422, R"({"message":"TXT record not found"})"));
    // After the 422 the command reads the gateway again to find the records still to be created.
    // The refusal itself holds only a message.
    api.On("GET", "/gateways/gw1", data(R"({"id":"gw1","custom_domain_pending":{"domain":"api.acme.com",
        "verification":{"type":"TXT","name":"_zelk","value":"v=1"},"dns_targets":[]}})"));
    auto t = app();
    EXPECT_EQ(t->run({"gateway", "domain", "verify", "gw1"}), 5);
    // The records go to standard output and the reason to standard error. With no DNS targets, the
    // table holds just the TXT row.
    EXPECT_EQ(t->outText(),
              "TYPE   NAME    VALUE\n"
              "TXT    _zelk   v=1\n"
              "Create the TXT record and one of the other records, then: zelk gateway domain verify gw1\n");
    EXPECT_EQ(t->errText(), "Error: domain not verified: TXT record not found\n");

    auto j = app();
    EXPECT_EQ(j->run({"gateway", "domain", "verify", "gw1", "-o", "json"}), 5);
    // JSON output still gets the gateway that was read again, so a script sees the pending domain
    // along with exit code 5.
    EXPECT_EQ(J(j->outText())["custom_domain_pending"]["domain"], "api.acme.com");

    // Without the gateway read again, the refusal itself is the error.
    api.On("GET", "/gateways/gw1", Reply::json(500, R"({"message":"down"})"));
    auto unread = app();
    // The code stays 5, from the 422, and doesn't change to one for the 500 of the second read.
    EXPECT_EQ(unread->run({"gateway", "domain", "verify", "gw1"}), 5);
    EXPECT_EQ(unread->outText(), "");
    EXPECT_NE(unread->errText().find("422"), std::string::npos) << unread->errText();

    api.On("POST", "/gateways/gw1/custom-domain/verify", data(R"({"id":"gw1","custom_domain":"api.acme.com"})"));
    auto ok = app();
    ASSERT_EQ(ok->run({"gateway", "domain", "verify", "gw1"}), 0);
    EXPECT_EQ(ok->outText(), "api.acme.com is verified and serves the gateway.\n");
}

TEST_F(GatewayCmd, DomainRemoveAsksBeforeLookingUp) {
    auto t = app();
    // An unknown gateway would exit with 2 as well, so the message and the empty request log are
    // what prove that the confirmation comes first.
    EXPECT_EQ(t->run({"gateway", "domain", "rm", "nowhere"}), 2);
    EXPECT_NE(t->errText().find("pass --yes to confirm"), std::string::npos) << t->errText();
    EXPECT_TRUE(api.Requests().empty());

    api.On("DELETE", "/gateways/gw1/custom-domain", Reply::json(200, ""));
    auto ok = app();
    ASSERT_EQ(ok->run({"gateway", "domain", "rm", "gw1", "-y"}), 0) << ok->errText();
    EXPECT_EQ(ok->outText(), "Custom domain removed.\n");
}

TEST_F(GatewayCmd, DeveloperPageSendsOnlyWhatWasGiven) {
    // The reply is built from the request body, so the printed text follows the flags of each run.
    // The metrics field is echoed only if it was sent, which keeps a run without that flag
    // distinct from one that set it to false.
    api.OnFunc("PATCH", "/gateways/gw1", [](const test::Recorded& r) {
        auto b = nlohmann::json::parse(r.Body);
        nlohmann::json g = {{"id", "gw1"}, {"developer_page", b["developer_page"]}, {"developer_page_key", "k1"}};
        if (b.contains("developer_page_metrics")) g["developer_page_metrics"] = b["developer_page_metrics"];
        return Reply::json(200, nlohmann::json{{"data", g}}.dump());
    });
    // Without --off the page is switched on, so developer_page is in every body. The other fields
    // appear only when their flag is given: --metrics=false sends false, and an empty description
    // is sent as an empty string, not null.
    expectBodies({"gateway", "page", "eu-1"},
                 {
                     {{}, R"({"developer_page":true})"},
                     {{"--off", "--metrics"}, R"({"developer_page":false,"developer_page_metrics":true})"},
                     {{"--metrics=false", "--description", ""},
                      R"({"developer_page":true,"description":"","developer_page_metrics":false})"},
                 });
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "page", "eu-1", "--metrics"}), 0);
    // The second sentence depends on metrics being true in the reply.
    EXPECT_EQ(t->outText(), "Developer page: " + api.URL() +
                                "/developers/k1\nIt shows the routes' success rate and latency of the last 7 days.\n");
    auto off = app();
    ASSERT_EQ(off->run({"gateway", "page", "eu-1", "--off"}), 0);
    // The reply to --off still carries the page key k1, yet no address may be printed.
    EXPECT_EQ(off->outText(), "Developer page withdrawn.\n");
}
