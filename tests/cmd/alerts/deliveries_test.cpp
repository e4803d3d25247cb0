// zelk alerts deliveries: status filters, the table, the paged delivery log in machine formats
// and a retry of one delivery.
#include <gtest/gtest.h>

#include "cmd/observability_views/obs_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kDeliveries = "/observability/alert-deliveries";

// Adds nothing to the base fixture and registers no answers of its own, so each test sets up the
// ones it needs.
class AlertLogTest : public test::ObsTest {};

}  // namespace

// The same command is run against four shapes of answer: a page with its meta, a bare array, null
// data, and a record that cannot be decoded. Each On call replaces the answer before it, so the
// order of the blocks matters.
TEST_F(AlertLogTest, DeliveriesPagedOrBare) {
    api.On("GET", kDeliveries, Reply::json(200, R"({"data":[
        {"id":"d1","alert_channel_id":"c1","channel_name":"ops","channel_type":"slack","kind":"fired",
         "status":"failed","attempts":3,"response_code":500,
         "last_error":"upstream answered 500 Internal Server Error after 30 seconds","created_at":"2026-10-01T11:00:00Z"},
        {"id":"d2","alert_channel_id":"c9","kind":"resolved","status":"pending","attempts":0,"last_error":" "}],
        "meta":{"current_page":1,"last_page":60,"per_page":2,"total":120}})"));
    auto t = app();
    ASSERT_EQ(t->run({"alerts", "deliveries"}), 0) << t->errText();
    EXPECT_TRUE(api.Last().Query.empty());
    // CHANNEL is built from channel_name and channel_type; d2 has just an id there and gets a
    // dash. A missing response code and a blank error also become dashes, while 0 attempts stays
    // 0. The error text is cut to 50 characters, 49 and an ellipsis. The last line takes 2 from
    // the rows and 120 from the total.
    EXPECT_EQ(t->outText(),
              "ID   CREATED                CHANNEL       KIND       STATUS    ATTEMPTS   CODE   ERROR\n"
              "d1   2026-10-01T11:00:00Z   ops (slack)   fired      failed    3          500    "
              "upstream answered 500 Internal Server Error after…\n"
              "d2   -                      -             resolved   pending   0          -      -\n"
              "The newest 2 of 120 deliveries.\n");
    auto j = app();
    ASSERT_EQ(j->run({"alerts", "deliveries", "-o", "json"}), 0);
    auto printed = J(j->outText());
    EXPECT_EQ(printed["page"], J(R"({"current_page":1,"last_page":60,"per_page":2,"total":120})"));
    EXPECT_EQ(printed["deliveries"].size(), 2u);

    // A bare array has no page: zeros in machine formats, no note in the table.
    api.On("GET", kDeliveries, Reply::json(200, R"([{"id":"d3","alert_channel_id":"c1","kind":"fired",
        "status":"sent","attempts":1}])"));
    auto bare = app();
    ASSERT_EQ(bare->run({"alerts", "deliveries", "-o", "json"}), 0) << bare->errText();
    EXPECT_EQ(J(bare->outText())["page"], J(R"({"current_page":0,"last_page":0,"per_page":0,"total":0})"));
    auto table = app();
    ASSERT_EQ(table->run({"alerts", "deliveries"}), 0);
    EXPECT_EQ(table->outText().find("The newest"), std::string::npos);

    api.On("GET", kDeliveries, Reply::json(200, R"({"data":null})"));
    auto empty = app();
    ASSERT_EQ(empty->run({"alerts", "deliveries", "-o", "json"}), 0);
    EXPECT_EQ(J(empty->outText())["deliveries"], J("[]"));

    // A numeric id is a decoding error and not turned into text. Just the start of the message is
    // compared, as the rest carries the detail of the failure.
    api.On("GET", kDeliveries, Reply::json(200, R"({"data":[{"id":5}]})"));
    auto bad = app();
    EXPECT_EQ(bad->run({"alerts", "deliveries"}), 1);
    EXPECT_EQ(bad->errText().rfind("Error: decode alert deliveries: ", 0), 0u) << bad->errText();
}

// The channel is resolved to an id before the deliveries are requested: "OPS" matches both names
// without case and takes the first, c1. Where --failed and --status are both given, --failed wins,
// so "sent" never reaches the query.
TEST_F(AlertLogTest, DeliveriesFilters) {
    api.On("GET", "/observability/alert-channels",
           Reply::json(200, R"({"data":[{"id":"c1","name":"Ops"},{"id":"c2","name":"ops"}]})"));
    api.On("GET", kDeliveries, Reply::json(200, R"({"data":[]})"));
    auto t = app();
    ASSERT_EQ(t->run({"alerts", "deliveries", "--channel", "OPS", "--failed", "--status", "sent"}), 0)
        << t->errText();
    EXPECT_EQ(api.Last().Params("channel_id"), std::vector<std::string>{"c1"});
    EXPECT_EQ(api.Last().Params("status"), std::vector<std::string>{"failed"});

    auto unknown = app();
    EXPECT_EQ(unknown->run({"alerts", "deliveries", "--channel", "pager"}), 4);
    EXPECT_EQ(unknown->errText(), "Error: alert channel \"pager\" not found\n");
    auto bad = app();
    EXPECT_EQ(bad->run({"alerts", "deliveries", "--status", "Sent"}), 2);
    EXPECT_EQ(bad->errText(), "Error: --status must be pending, sent or failed\n");
    // The one request is that of the first run; an unknown channel and a bad status must both stop
    // before the deliveries are fetched.
    EXPECT_EQ(api.Count("GET", kDeliveries), 1);
}

TEST_F(AlertLogTest, RetryOneDelivery) {
    api.On("POST", std::string(kDeliveries) + "/d1/retry",
           Reply::json(202, R"({"data":{"id":"d1","alert_channel_id":"c1","kind":"fired","status":"pending",
               "attempts":3}})"));
    auto t = app();
    ASSERT_EQ(t->run({"alerts", "deliveries", "retry", "d1"}), 0) << t->errText();
    EXPECT_EQ(t->errText(), "Delivery d1 is queued again.\n");
    // The channel is a dash because the answer carries its id but no name, and the command does
    // not look the name up.
    EXPECT_EQ(t->outText(), "Delivery:   d1\nChannel:    -\nStatus:     pending\n");

    auto unknown = app();
    // The slash in the id has to be escaped as %2F; left as it is, it would split the id into two
    // path segments and address something else. The id is not looked up first: the retry itself is
    // sent, and its failure is reported as not found with code 4.
    EXPECT_EQ(unknown->run({"alerts", "deliveries", "retry", "d/9"}), 4);
    EXPECT_EQ(api.Last().Path, std::string(kDeliveries) + "/d%2F9/retry");
    EXPECT_EQ(unknown->errText(), "Error: alert delivery \"d/9\" not found\n");

    auto noArg = app();
    EXPECT_EQ(noArg->run({"alerts", "deliveries", "retry"}), 2);
}
