// zelk workflows events against the fake API: sending, listing and showing events.
#include <gtest/gtest.h>

#include "support/command_test.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kEventsProjects = R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas"}]})";

// Only the project list is shared by the tests; the event routes are not nested under a project.
class EventsTest : public test::LoggedInTest {
protected:
    void SetUp() override { api.On("GET", "/projects", Reply::json(200, kEventsProjects)); }
};

}  // namespace

TEST_F(EventsTest, SendOneAndATestEvent) {
    api.On("POST", "/events", Reply::json(200, R"({"ids":["e1"],"events":[
        {"id":"e1","name":"order.created","duplicate":true,"runs":["r1","r2"],"resumed":1,"cancelled":0}]})"));
    // A --ts of 0 counts as not given: the body below has no ts, while 1700000000000 in the next
    // run is passed on. The data is parsed and written anew, so its space after the colon is gone.
    EXPECT_EQ(t.run({"workflows", "events", "send", "order.created", "--data", R"({"order_id": "o-1"})", "--id",
                     "order-o-1", "--ts", "0", "--env", "staging"}),
              0)
        << t.errText();
    EXPECT_EQ(api.Last().Body, R"({"name":"order.created","data":{"order_id":"o-1"},"id":"order-o-1","environment":"staging"})");
    EXPECT_EQ(api.Last().RawQuery, "");
    EXPECT_EQ(t.outText(),
              "EVENT   NAME            DUPLICATE   RUNS STARTED   RESUMED   CANCELLED\n"
              "e1      order.created   yes         r1, r2         1         0\n");

    test::TestApp test;
    // Uses the short forms wf and event. --test turns into the query test=1 and leaves no trace in
    // the body, and without --data the body has no data field.
    EXPECT_EQ(test.run({"wf", "event", "send", "ping", "--test", "--ts", "1700000000000"}), 0) << test.errText();
    EXPECT_EQ(api.Last().Body, R"({"name":"ping","ts":1700000000000})");
    EXPECT_EQ(api.Last().RawQuery, "test=1");
    // Neither send looked up a project, so an event can be sent without one.
    EXPECT_EQ(api.Count("GET", "/projects"), 0);

    test::TestApp list;
    // A list is valid JSON but not an object, so it is refused as a usage error.
    EXPECT_EQ(list.run({"workflows", "events", "send", "x", "--data", "[1]"}), 2);
    EXPECT_EQ(list.errText(), "Error: --data must be a JSON object\n");

    // Standard input as a file: without a byte-order mark before the object.
    test::TestApp piped("\xEF\xBB\xBF{\"order_id\":\"o-2\"}");
    EXPECT_EQ(piped.run({"workflows", "events", "send", "order.created", "--data", "-"}), 0) << piped.errText();
    EXPECT_EQ(api.Last().Body, R"({"name":"order.created","data":{"order_id":"o-2"}})");
}

TEST_F(EventsTest, ListAndShow) {
    // Sets the project through the environment, so that the query checked below can show it has no
    // effect on the list.
    test::EnvGuard project{"ZELK_PROJECT", "shop"};
    // Missing counts print as 0 and a missing source as "-", while a time that cannot be parsed is
    // printed as sent. The total of 3 against one row brings up the hint to narrow the list.
    api.On("GET", "/events", Reply::json(200, R"({"data":[{"id":"e1","name":"order.created","runs_started":2,
        "created_at":"garbage"}],"meta":{"total":3}})"));
    EXPECT_EQ(t.run({"workflows", "events"}), 0) << t.errText();
    EXPECT_EQ(api.Last().RawQuery, "per_page=25");  // ZELK_PROJECT does not narrow the list
    EXPECT_EQ(t.outText(),
              "EVENT   NAME            SOURCE   RUNS   RESUMED   CANCELLED   RECEIVED\n"
              "e1      order.created   -        2      0         0           garbage\n"
              "1 of 3 events; narrow the list with --name, --source or --since, or raise --limit.\n");

    test::TestApp ls;
    EXPECT_EQ(ls.run({"workflows", "events", "ls", "-p", "shop", "--name", "order.", "--limit", "5", "--env", "qa"}), 0)
        << ls.errText();
    // The slug given with -p is sent as the id p1, and the parameters come out sorted by name
    // rather than in the order of the flags.
    EXPECT_EQ(api.Last().RawQuery, "environment=qa&name=order.&per_page=5&project_id=p1");

    test::TestApp flag;
    // --limit belongs to ls; the bare command does not know it and always asks for its default
    // page.
    EXPECT_EQ(flag.run({"workflows", "events", "--limit", "5"}), 2);
    EXPECT_NE(flag.errText().find("unknown flag: --limit"), std::string::npos) << flag.errText();

    // The runs sit beside the event's object, not in it, and the inner data is the payload the
    // event was sent with.
    api.On("GET", "/events/e1", Reply::json(200, R"({"data":{"id":"e1","name":"order.created","source":"api",
        "external_id":"order-o-1","data":{"order_id": "o-1"},"runs_started":1},
        "runs":[{"id":"r1","workflow":{"name":"process-order"},"status":"running"}]})"));
    test::TestApp get;
    EXPECT_EQ(get.run({"workflows", "events", "get", "e1"}), 0) << get.errText();
    // The counts for resumed waits and cancelled runs are not in the answer, so they print as 0.
    EXPECT_EQ(get.outText(),
              "Event:      e1\nName:       order.created\nSource:     api\nId:         order-o-1\nReceived:   -\n"
              "Data:       {\"order_id\":\"o-1\"}\n"
              "Effects:    1 runs started, 0 waits resumed, 0 runs cancelled\n"
              "\n"
              "RUN   WORKFLOW        STATUS\n"
              "r1    process-order   running\n");

    // An event without a payload, from an answer with no runs key.
    api.On("GET", "/events/e2", Reply::json(200, R"({"data":{"id":"e2","name":"n","data":null}})"));
    test::TestApp bare;
    EXPECT_EQ(bare.run({"workflows", "events", "get", "e2", "-o", "json"}), 0);
    // JSON output still carries runs as an empty list, so a script can loop over it without
    // checking for the key.
    EXPECT_NE(bare.outText().find("\"runs\": []"), std::string::npos) << bare.outText();
    test::TestApp none;
    EXPECT_EQ(none.run({"workflows", "events", "get", "e2"}), 0);
    EXPECT_NE(none.outText().find("Data:       -\n"), std::string::npos) << none.outText();
    // The search is case-sensitive, so the word "runs" in the Effects line does not match; only
    // the header of the table would.
    EXPECT_EQ(none.outText().find("RUN"), std::string::npos);

    api.On("GET", "/events/nope", Reply::json(404, R"({"message":"no"})"));
    test::TestApp missing;
    // A 404 has its own exit code, 4, and the server's message "no" gives way to one that names
    // the event.
    EXPECT_EQ(missing.run({"workflows", "events", "get", "nope"}), 4);
    EXPECT_EQ(missing.errText(), "Error: event \"nope\" not found\n");
}
