// zelk gateway plans: limits texts and the checks of plan creation and removal.
#include "cmd/gateway/gateway_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Each test registers the answers it needs on the shared api first, since a command run through
// app() sends its requests at once; the checks then read the recorded requests and that run's own
// output.
class PlansCmd : public test::GatewayTest {};

}  // namespace

TEST_F(PlansCmd, LimitsText) {
    api.On("GET", "/api-plans", data(R"([
        {"id":"pl1","scope":"organization","name":"none"},
        {"id":"pl2","scope":"gateway","name":"same","rate_per_second":10,"burst":10},
        {"id":"pl3","scope":"gateway","name":"paid","rate_per_second":20,"burst":50,"quota_per_month":5000000},
        {"id":"pl4","scope":"gateway","name":"lone","burst":50,"rate_per_minute":60},
        {"id":"pl5","scope":"gateway","name":"all","rate_per_second":1,"rate_per_minute":2,"quota_per_day":3,
         "quota_per_month":4}])"));
    auto t = app();
    ASSERT_EQ(t->run({"gateway", "plans", "--gateway", "gw1"}), 0) << t->errText();
    EXPECT_EQ(api.Last().RawQuery, "gateway_id=gw1");
    // A burst is shown only beside a per-second rate it differs from: pl2 has 10 and 10 and prints
    // 10/s, pl3 has 20 and 50 and prints both, and pl4 has a burst without that rate, so it is
    // dropped.
    EXPECT_EQ(t->outText(),
              "ID    NAME   SCOPE          LIMITS\n"
              "pl1   none   organization   no limits\n"
              "pl2   same   gateway        10/s\n"
              "pl3   paid   gateway        20/s (burst 50), 5000000/month\n"
              "pl4   lone   gateway        60/min\n"
              "pl5   all    gateway        1/s, 2/min, 3/day, 4/month\n");
}

TEST_F(PlansCmd, CreateChecksGivenLimits) {
    // The handler echoes the request body with an id added, so the sentence checked at the end
    // reflects the limits that were really sent.
    api.OnFunc("POST", "/api-plans", [](const test::Recorded& r) {
        auto b = nlohmann::json::parse(r.Body);
        b["id"] = "pl9";
        return Reply::json(201, nlohmann::json{{"data", b}}.dump());
    });
    // A row holds extra flags and then either the body sent or the error with its exit code. The
    // name eu-1 is sent as the id gw1, and 9000000000 is beyond 32 bits (4294967295), so a quota
    // must be held in a wider type. One valid limit does not excuse another that is 0.
    expectBodies({"gateway", "plans", "create", "free"},
                 {
                     {{}, R"({"name":"free"})"},
                     {{"--per-second", "20", "--burst", "50", "--gateway", "eu-1", "--description", "paid"},
                      R"({"gateway_id":"gw1","name":"free","description":"paid","rate_per_second":20,"burst":50})"},
                     {{"--per-month", "9000000000"}, R"({"name":"free","quota_per_month":9000000000})"},
                     {{"--per-second", "0"}, "limits are at least 1", 2},
                     {{"--per-day", "-5"}, "limits are at least 1", 2},
                     {{"--per-second", "5", "--per-month", "0"}, "limits are at least 1", 2},
                     {{"--burst", "50"}, "--burst needs --per-second", 2},
                 });
    auto t = app();
    EXPECT_EQ(t->run({"gateway", "plans", "create", "free", "--per-second", "many"}), 2);
    auto ok = app();
    ASSERT_EQ(ok->run({"gateway", "plans", "create", "free", "--per-second", "20", "--burst", "50"}), 0);
    EXPECT_EQ(ok->outText(), "Plan free (pl9): 20/s (burst 50).\n");
}

TEST_F(PlansCmd, PlanRemoveAsksFirst) {
    auto t = app();
    // With no terminal to ask on and no -y, the command stops with 2 before it sends anything.
    EXPECT_EQ(t->run({"gateway", "plan", "rm", "pl1"}), 2);
    EXPECT_TRUE(api.Requests().empty());
    api.On("DELETE", "/api-plans/pl1", Reply::json(204, ""));
    auto ok = app();
    ASSERT_EQ(ok->run({"gateway", "plans", "delete", "pl1", "-y"}), 0);
    EXPECT_EQ(ok->outText(), "Plan pl1 deleted.\n");
}
