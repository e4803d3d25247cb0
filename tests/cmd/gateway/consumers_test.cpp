// zelk gateway consumers: listing, the bodies of creates and updates, and removal.
#include "cmd/gateway/gateway_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Runs the gateway consumer commands against the fake API, then compares the request sent, the
// text printed and the exit code. Each run gets a fresh app, while the fake API and its request
// log last for the whole test. A reply must therefore be registered before the run that needs it,
// and the last request must be read before another run replaces it.
class ConsumersCmd : public test::GatewayTest {};

}  // namespace

TEST_F(ConsumersCmd, ListsConsumers) {
    api.On("GET", "/api-consumers", data(R"([
        {"id":"con1","scope":"gateway","name":"acme","external_id":"CUST-1","plan":{"id":"pl1","name":"pro"},
         "keys":{"total":3,"active":2},"status":"active"},
        {"id":"con2","scope":"organization","name":"beta","status":"suspended"}])"));
    auto t = app();
    // The region name resolves to gw1, the first gateway listed there, and the query carries that
    // id. KEYS is active over total, so 2 active of 3 prints 2/3.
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
    // The line is printed even under -q.
    EXPECT_EQ(t->outText(), "Consumer acme (con1) created. `zelk gateway keys create con1 --name …` gives it a key.\n");
    EXPECT_EQ(t->errText(), "");

    auto j = app();
    ASSERT_EQ(j->run({"gateway", "consumers", "create", "acme", "--gateway", "u1.us-1.zelk.dev", "-o", "json"}), 0);
    // The host belongs to gw2, so the body holds its id and not the host typed.
    EXPECT_EQ(J(api.Last().Body), J(R"({"gateway_id":"gw2","name":"acme"})"));
    EXPECT_EQ(J(j->outText())["id"], "con1");
}

TEST_F(ConsumersCmd, UpdateSendsExactlyTheGivenFlags) {
    api.On("PATCH", "/api-consumers/con1", data(R"({"id":"con1","name":"acme","status":"suspended"})"));
    // An empty email, plan or JWT subject is sent as null, while an empty name stays an empty
    // string. The rows with code 2 must send no request.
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

TEST_F(ConsumersCmd, UnknownIdsAreNotSupported) {
    // Every consumer and key answer goes through the wrapper, an unknown id's 404 included.
    auto t = app();
    EXPECT_EQ(t->run({"gateway", "consumers", "rm", "con404", "-y"}), 4);
    EXPECT_EQ(t->errText(), "Error: not supported by this Zelk API\n");

    api.On("DELETE", "/api-consumers/con1", Reply::json(204, ""));
    auto ok = app();
    // The 204 has no body, so the id printed can't come from the reply.
    ASSERT_EQ(ok->run({"gateway", "consumers", "rm", "con1", "-y", "-o", "yaml"}), 0);
    EXPECT_EQ(ok->outText(), "deleted: con1\n");
}
