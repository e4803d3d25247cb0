// The workflow records and client: trigger rules, parentheses, error texts, the run list query,
// the environment in queries and bodies, the request shapes, and following a run.
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/workflows/workflow_app.hpp"
#include "api/workflows/workflow_runs.hpp"
#include "api/workflows/workflows.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"

using namespace zelk;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// Gives each test its own fake server and client. prod is built from an empty name, and the tests
// below expect it to add no environment to a request. staging is built from a padded name that
// must arrive as "staging", so any test that uses it also covers the trimming.
struct Fixture : test::ApiFixture {
    Fixture() : ApiFixture(Once) {}
    api::WorkflowContext prod = api::WithWorkflowEnvironment({}, "");
    api::WorkflowContext staging = api::WithWorkflowEnvironment({}, " staging ");
};

// 26 characters, the length of a ULID. FindWorkflow's test relies on the value being recognised as
// an id, so changing its length or alphabet would send the lookup down the by-name path.
const char* kULID = "01J9ZQ4V6R2M8K7T3XW5YB1NCE";

}  // namespace

// Kind, Stream, String and definition must agree on which of the three kinds a trigger is. Cron
// wins over everything, then a queue (given in Queue or as a "queue/" prefix on Event), and what
// is left is an event.
TEST(WorkflowTrigger, KindTextSameAndDefinition) {
    struct Case {
        api::WorkflowTrigger t;
        std::string kind, stream, text, definition;
    };
    // The less obvious rows: Queue beats an unrelated Event; "queue/" is still a queue, with an
    // empty name; the prefix is case-sensitive, so "Queue/x" is an event. A queue's condition is
    // kept in the definition but left out of the text, while an event's appears in both. A cron
    // trigger still reports its Event as the stream, yet its definition drops Event and If.
    const Case cases[] = {
        {{.Event = "queue/orders"}, "queue", "orders", "queue orders", R"({"queue":"orders"})"},
        {{.Event = "queue/orders", .If = "x > 1"}, "queue", "orders", "queue orders", R"({"queue":"orders","if":"x > 1"})"},
        {{.Event = "anything", .Queue = "orders"}, "queue", "orders", "queue orders", R"({"queue":"orders"})"},
        {{.Event = "queue/"}, "queue", "", "queue ", R"({"queue":""})"},
        {{.Event = "Queue/x"}, "event", "Queue/x", "event Queue/x", R"({"event":"Queue/x"})"},
        {{.Event = "order.created", .If = "data.total > 10"}, "event", "order.created",
         "event order.created if data.total > 10", R"({"event":"order.created","if":"data.total > 10"})"},
        {{.Event = "e", .If = "c", .Cron = "0 3 * * *"}, "cron", "e", "cron 0 3 * * *", R"({"cron":"0 3 * * *"})"},
        {{.Cron = "0 3 * * *", .Timezone = "Europe/Berlin"}, "cron", "", "cron 0 3 * * * (Europe/Berlin)",
         R"({"cron":"0 3 * * *","timezone":"Europe/Berlin"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.t.Kind(), c.kind) << c.text;
        EXPECT_EQ(c.t.Stream(), c.stream) << c.text;
        EXPECT_EQ(c.t.String(), c.text);
        // Comparing the dumped text also fixes the order of the members, for example "queue"
        // before "if".
        EXPECT_EQ(c.t.definition().dump(), c.definition) << c.text;
    }

    // The three share no field that settles the matter: one names the queue through Event, one
    // through Queue, and the third also carries an Event that has to be ignored. Same must
    // therefore compare the derived kind and stream, not the raw fields.
    const api::WorkflowTrigger viaEvent{.Event = "queue/orders"}, viaQueue{.Queue = "orders"},
        both{.Event = "x", .Queue = "orders"};
    EXPECT_TRUE(viaEvent.Same(viaQueue));
    EXPECT_TRUE(viaQueue.Same(both));
    // A condition tells two events apart.
    EXPECT_FALSE((api::WorkflowTrigger{.Event = "a", .If = "x"}).Same({.Event = "a"}));
    // With Cron set, Event and If no longer count, just as they are dropped from the definition.
    EXPECT_TRUE((api::WorkflowTrigger{.Event = "a", .If = "x", .Cron = "* * * * *"}).Same({.Cron = "* * * * *"}));
    // An unset time zone is not treated as equal to "UTC".
    EXPECT_FALSE((api::WorkflowTrigger{.Cron = "* * * * *"}).Same({.Cron = "* * * * *", .Timezone = "UTC"}));
    // An event and a queue of the same name differ by kind.
    EXPECT_FALSE((api::WorkflowTrigger{.Event = "orders"}).Same({.Queue = "orders"}));
    // Names are compared as given, without trimming.
    EXPECT_FALSE((api::WorkflowTrigger{.Event = "a "}).Same({.Event = "a"}));
}

TEST(WorkflowRecords, UnwrapParens) {
    // Outer blanks go, then at most one pair of parentheses, and only when the first one closes at
    // the very last character. In "(a) && (b)" it closes after "a", so nothing is removed, and
    // "((a))" loses one layer. Parentheses inside quotes do not count, and an escaped quote does
    // not end a string. With an open quote, as in "(\"open)", the last parenthesis belongs to the
    // string and the text stays whole.
    const std::pair<std::string, std::string> cases[] = {
        {"  (a && b)  ", "a && b"},
        {"(a) && (b)", "(a) && (b)"},
        {"((a))", "(a)"},
        {"(\"(\")", "\"(\""},
        {"(\"a\\\")\")", "\"a\\\")\""},
        {"('(')", "'('"},
        {"((a)", "((a)"},
        {"()", ""},
        {"(", "("},
        {"a", "a"},
        {"(\"open)", "(\"open)"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(api::unwrapParens(in), want) << in;

    // Condition passes Expression through the same unwrapping, blanks included.
    api::WorkflowCancelOn c{.Event = "order.cancelled", .Expression = " (data.id == run.id) "};
    EXPECT_EQ(c.Condition(), "data.id == run.id");
}

TEST(WorkflowRecords, ErrorText) {
    // An object gives "name: message", or whichever of the two is not empty, and nothing when it
    // has neither. A name of the wrong type makes the whole JSON come back instead. Null, an empty
    // array and blanks count as no error. "[1, 2]" keeps its inner space, which shows that the
    // trimmed input is returned and not a fresh dump, and text that does not parse is passed on as
    // it stands.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"name":"Timeout","message":"step took too long"})", "Timeout: step took too long"},
        {R"({"message":"step took too long"})", "step took too long"},
        {R"({"name":"Timeout"})", "Timeout"},
        {R"({"name":"","message":""})", ""},
        {R"({"code":7})", ""},
        {R"({"name":7,"message":"m"})", R"({"name":7,"message":"m"})"},
        {R"("boom")", R"("boom")"},
        {"  [1, 2] ", "[1, 2]"},
        {"null", ""},
        {"[]", ""},
        {" \n ", ""},
        {"{not json", "{not json"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(api::errorText(std::string_view(in)), want) << in;
    EXPECT_EQ(api::errorText(std::optional<Json>()), "");
    // A string value keeps its JSON quotes, and "<" is not escaped.
    EXPECT_EQ(api::errorText(std::optional<Json>(Json("a<b"))), "\"a<b\"");
}

TEST(WorkflowRecords, RunListQuery) {
    // A default filter must add no parameters at all, not empty ones.
    EXPECT_TRUE(api::RunFilter{}.values().empty());
    api::RunFilter f{.Workflow = "w", .Status = {"failed", "timed_out"}, .Source = "cron", .Query = "ev1",
                     .From = "2026-10-01T00:00:00+02:00", .To = "2026-10-02", .PerPage = 25};
    // Several statuses become one comma-joined value. Workflow is missing on purpose: it selects
    // the request path in ListWorkflowRuns and is not a query parameter.
    const std::map<std::string, std::vector<std::string>> want = {
        {"status", {"failed,timed_out"}}, {"source", {"cron"}}, {"q", {"ev1"}},
        {"from", {"2026-10-01T00:00:00+02:00"}}, {"to", {"2026-10-02"}}, {"per_page", {"25"}}};
    EXPECT_EQ(f.values(), want);
}

TEST(WorkflowRecords, RunCountsAndDefinition) {
    // Anything that is not an object, even a number or a string, reads as no counts, and empty
    // counts are left out again when the record is written.
    for (const char* empty : {"[]", "null", "3", "\"x\""}) {
        auto wf = Json::parse(std::string(R"({"name":"w","run_counts":)") + empty + "}").get<api::Workflow>();
        EXPECT_TRUE(wf.RunCounts.empty()) << empty;
        EXPECT_FALSE(Json(wf).contains("run_counts")) << empty;
    }
    auto wf = Json::parse(R"({"name":"w","run_counts":{"running":2,"completed":5}})").get<api::Workflow>();
    EXPECT_EQ(wf.RunCounts.at("completed"), 5);
    // Inside an object the reading is strict: a count given as a string is refused, not converted.
    EXPECT_THROW(Json::parse(R"({"run_counts":{"running":"2"}})").get<api::Workflow>(), std::exception);
    // The number is 2^63, one more than a signed 64-bit integer can hold. It must be refused with
    // the path of the field instead of wrapping to a negative count.
    EXPECT_EQ(test::errorText([] { Json::parse(R"({"run_counts":{"running":9223372036854775808}})").get<api::Workflow>(); }),
              "field run_counts.running: 9223372036854775808 does not fit a 64-bit integer");

    // Retries of 0 is still written, while the second limit has no "key" because its Key is empty.
    // The cancel expression goes out as "if" without its outer parentheses, and the one without an
    // expression has no "if".
    api::Workflow d{.Name = "ship", .Retries = 0};
    d.Triggers = {{.Event = "queue/orders"}};
    d.Concurrency = {{.Limit = 2, .Key = "data.customer"}, {.Limit = 5}};
    d.CancelOn = {{.Event = "order.cancelled", .Expression = "(data.id == event.id)"}, {.Event = "stop"}};
    EXPECT_EQ(d.Definition().dump(),
              R"({"name":"ship","triggers":[{"queue":"orders"}],"retries":0,)"
              R"("concurrency":[{"limit":2,"key":"data.customer"},{"limit":5}],)"
              R"("cancel_on":[{"event":"order.cancelled","if":"data.id == event.id"},{"event":"stop"}]})");
    // The smallest definition keeps "triggers" as an empty array and "retries" as 0, but leaves
    // out empty concurrency and cancel lists.
    EXPECT_EQ((api::Workflow{.Name = "a"}).Definition().dump(), R"({"name":"a","triggers":[],"retries":0})");
    EXPECT_EQ((api::Workflow{.IsActive = true}).State(), "active");
    // Archived outranks active; a workflow that is neither counts as paused.
    EXPECT_EQ((api::Workflow{.IsActive = true, .Archived = true}).State(), "archived");
    EXPECT_EQ((api::Workflow{}).State(), "paused");
}

// Reads carry the environment in the query, and the writes here carry it in the JSON body. Without
// an environment neither gets an extra member.
TEST(WorkflowsClient, EnvironmentGoesIntoQueryOrBody) {
    Fixture f;
    f.api.On("GET", "/projects/p1/workflows", Reply::json(200, R"({"data":[{"id":"w1","name":"ship"}],"app":{"project_id":"p1"}})"));
    f.api.On("PATCH", "/projects/p1/workflows/ship", Reply::json(200, R"({"data":{"name":"ship"}})"));
    f.api.On("POST", "/projects/p1/workflows/sync", Reply::json(200, R"({"message":"ok","source":"sdk","data":[]})"));
    f.api.On("PUT", "/projects/p1/workflows", Reply::json(200, R"({"data":[]})"));

    auto list = api::ListWorkflows(f.client, f.staging, "p1");
    EXPECT_EQ(list.Data.at(0).Name, "ship");
    EXPECT_EQ(f.api.Last().RawQuery, "environment=staging");
    // A name of blanks alone trims to nothing and so counts as no environment.
    api::ListWorkflows(f.client, api::WithWorkflowEnvironment({}, "  "), "p1");
    EXPECT_EQ(f.api.Last().RawQuery, "");

    api::SetWorkflowActive(f.client, f.prod, "p1", "ship", false);
    EXPECT_EQ(f.api.Last().Body, R"({"is_active":false})");
    api::SetWorkflowActive(f.client, f.staging, "p1", "ship", false);
    EXPECT_EQ(f.api.Last().Body, R"({"is_active":false,"environment":"staging"})");

    auto synced = api::SyncWorkflows(f.client, f.prod, "p1");
    // With nothing to say the request has no body at all, not "{}".
    EXPECT_EQ(f.api.Last().Body, "");
    EXPECT_EQ(synced.Source, "sdk");
    api::SyncWorkflows(f.client, f.staging, "p1");
    EXPECT_EQ(f.api.Last().Body, R"({"environment":"staging"})");

    api::DeclareWorkflows(f.client, f.prod, "p1", {});
    // An empty list is still sent, so the server receives an explicit empty declaration.
    EXPECT_EQ(f.api.Last().Body, R"({"workflows":[]})");
    api::DeclareWorkflows(f.client, f.staging, "p1", {Json{{"name", "a"}}});
    EXPECT_EQ(f.api.Last().Body, R"({"workflows":[{"name":"a"}],"environment":"staging"})");

    // The context's environment replaces one already in the body, and the member keeps its place
    // in front of "x".
    auto body = api::wfBody(f.staging, Json{{"environment", "other"}, {"x", 1}});
    EXPECT_EQ(body->dump(), R"({"environment":"staging","x":1})");
    // No environment and no base object give no value, which is how a sync without an environment
    // ends up with an empty body.
    EXPECT_FALSE(api::wfBody(f.prod).has_value());
}

TEST(WorkflowsClient, FindWorkflowAndNotFound) {
    Fixture f;
    f.api.On("GET", "/projects/p1/workflows",
             Reply::json(200, std::string(R"({"data":[{"id":")") + kULID + R"(","name":"ship"}]})"));
    // The id here differs from the one in the list, so the returned ID tells which of the two
    // requests answered.
    f.api.On("GET", "/projects/p1/workflows/ship", Reply::json(200, R"({"data":{"id":"x","name":"ship"}})"));
    // A slash in a name must be escaped, or it would split into two path segments.
    f.api.On("GET", "/projects/p1/workflows/a%2Fb", Reply::json(404, R"({"message":"nope"})"));

    // A name shaped like an id is trimmed and looked up in the list; the next check makes sure
    // that no request by name was sent.
    EXPECT_EQ(api::FindWorkflow(f.client, f.prod, "p1", std::string(" ") + kULID + " ").Name, "ship");
    EXPECT_EQ(f.api.Count("GET", "/projects/p1/workflows/ship"), 0);
    EXPECT_EQ(api::FindWorkflow(f.client, f.prod, "p1", " ship ").ID, "x");

    // Differs from kULID in its last character only, so it looks like an id but is not in the
    // list. The lookup must then fall back to asking for it directly.
    const std::string other = "01J9ZQ4V6R2M8K7T3XW5YB1NCF";
    f.api.On("GET", "/projects/p1/workflows/" + other, Reply::json(200, R"({"data":{"id":"y","name":"z"}})"));
    EXPECT_EQ(api::FindWorkflow(f.client, f.prod, "p1", other).Name, "z");

    try {
        api::FindWorkflow(f.client, f.prod, "p1", "a/b");
        FAIL();
    } catch (const api::NotFoundError& e) {
        // The message shows the name as the user typed it, neither the escaped path nor the
        // server's own "nope".
        EXPECT_STREQ(e.what(), "workflow \"a/b\" not found");
    }
    // A blank name must be refused before anything is sent, so the request count may not move.
    const int before = static_cast<int>(f.api.Requests().size());
    EXPECT_THROW(api::FindWorkflow(f.client, f.prod, "p1", "  "), Error);
    EXPECT_EQ(static_cast<int>(f.api.Requests().size()), before);
}

// A 404 has two meanings here. With the code "workflow_not_found" the workflow is missing; without
// that code the route itself is unknown, which is reported as ErrNotSupported. A 405 on the PUT is
// read the same way.
TEST(WorkflowsClient, ArchiveAndDeclareOneOnOlderServers) {
    Fixture f;
    f.api.On("DELETE", "/projects/p1/workflows/gone", Reply::json(404, R"({"message":"no","code":"workflow_not_found"})"));
    f.api.On("DELETE", "/projects/p1/workflows/old", Reply::json(404, R"({"message":"no route"})"));
    f.api.On("PUT", "/projects/p1/workflows/ship", Reply::json(405, R"({"message":"method"})"));
    f.api.On("DELETE", "/projects/p1/workflows/ship", Reply::json(200, R"({"message":"archived","data":{"name":"ship","archived":true}})"));

    EXPECT_THROW(api::ArchiveWorkflow(f.client, f.prod, "p1", "gone"), api::NotFoundError);
    try {
        api::ArchiveWorkflow(f.client, f.staging, "p1", "old");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_TRUE(is(e, api::ErrNotSupported));
        // The original API error must stay reachable in the chain next to ErrNotSupported. ASSERT
        // stops here on null, since the next line dereferences the pointer.
        ASSERT_NE(api::firstAPIError(e), nullptr);
        EXPECT_EQ(api::firstAPIError(e)->StatusCode, 404);
    }
    // DELETE sends the environment in the query, unlike the writes that have a body.
    EXPECT_EQ(f.api.Last().RawQuery, "environment=staging");
    Json def = {{"name", "ship"}};
    try {
        api::DeclareWorkflow(f.client, f.staging, "p1", "ship", def);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_TRUE(is(e, api::ErrNotSupported));
        EXPECT_EQ(api::firstAPIError(e)->StatusCode, 405);
    }
    EXPECT_EQ(f.api.Last().Body, R"({"name":"ship","environment":"staging"})");
    // The environment was added to a copy; the caller's definition must stay unchanged.
    EXPECT_EQ(def.dump(), R"({"name":"ship"})");
    EXPECT_TRUE(api::ArchiveWorkflow(f.client, f.prod, "p1", "ship").Archived);
}

TEST(WorkflowRunsClient, RequestShapes) {
    Fixture f;
    // The id differs from the replayed "r1", so the test can tell that the new run is returned.
    const char* run = R"({"data":{"id":"r2","status":"queued","workflow":{"id":"w1","name":"ship"}}})";
    f.api.On("POST", "/projects/p1/workflow-runs/r1/replay", Reply::json(201, run));
    f.api.On("POST", "/projects/p1/workflows/ship/runs", Reply::json(200, R"({"created":false,"data":{"id":"r1"}})"));
    f.api.On("POST", "/events", Reply::json(200, R"({"ids":["e1"],"events":[{"id":"e1","name":"a","runs":["r1"]}]})"));
    f.api.On("GET", "/projects/p1/workflows/ship/runs", Reply::json(200, R"({"data":[{"id":"r1"}],"meta":{"total":7}})"));
    f.api.On("GET", "/projects/p1/workflow-runs", Reply::json(200, R"({"data":[]})"));

    // With no step to start from there is no body, and the context's environment is not sent
    // either.
    EXPECT_EQ(api::ReplayWorkflowRun(f.client, f.staging, "p1", "r1", "").ID, "r2");
    EXPECT_EQ(f.api.Last().Body, "");
    EXPECT_EQ(f.api.Last().RawQuery, "");
    api::ReplayWorkflowRun(f.client, f.prod, "p1", "r1", "ship");
    EXPECT_EQ(f.api.Last().Body, R"({"from_step":"ship"})");

    // Data is JSON text that must lose its layout but not its precision. The 23-digit number fits
    // no 64-bit integer and would be rounded as a double, so it has to pass through digit for
    // digit, while the blank inside "a b" stays. The request's own environment "qa" wins over the
    // context's "staging".
    auto started = api::StartWorkflowRun(f.client, f.staging, "p1", "ship",
                                         {.Data = "{\n \"big\": 12345678901234567890123, \"s\": \"a b\"}",
                                          .IdempotencyKey = "k", .Test = true, .Environment = "qa"});
    EXPECT_FALSE(started.Created);
    EXPECT_EQ(f.api.Last().Body,
              R"({"data":{"big":12345678901234567890123,"s":"a b"},"idempotency_key":"k","test":true,"environment":"qa"})");
    api::StartWorkflowRun(f.client, f.staging, "p1", "ship", {});
    EXPECT_EQ(f.api.Last().Body, R"({"environment":"staging"})");

    // A single event is sent as a bare object, without the "events" wrapper used for several.
    api::SendEvents(f.client, f.prod, {{.Name = "a", .Data = "{\"x\": 1}", .ID = "d1", .TS = 5}}, false);
    EXPECT_EQ(f.api.Last().Body, R"({"name":"a","data":{"x":1},"id":"d1","ts":5})");
    EXPECT_EQ(f.api.Last().RawQuery, "");
    // The context's environment is filled in per event and only where the event has none, so "b"
    // keeps "qa". The test switch goes into the query.
    auto sent = api::SendEvents(f.client, f.staging, {{.Name = "a"}, {.Name = "b", .Environment = "qa"}}, true);
    EXPECT_EQ(f.api.Last().Body,
              R"({"events":[{"name":"a","environment":"staging"},{"name":"b","environment":"qa"}]})");
    EXPECT_EQ(f.api.Last().RawQuery, "test=1");
    EXPECT_EQ(sent.Events.at(0).Runs, std::vector<std::string>{"r1"});
    EXPECT_THROW(api::SendEvents(f.client, f.prod, {}, false), Error);

    api::Page page;
    // A workflow selects the path below that workflow, and a page size of 0 is left out of the
    // query. The total comes back through the optional page argument, which the call without a
    // workflow omits.
    auto runs = api::ListWorkflowRuns(f.client, f.staging, "p1", {.Workflow = "ship", .PerPage = 0}, &page);
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(page.Total, 7);
    EXPECT_EQ(f.api.Last().RawQuery, "environment=staging");
    EXPECT_TRUE(api::ListWorkflowRuns(f.client, f.prod, "p1", {}).empty());
}

TEST(WorkflowRunsClient, WaitReportsEachNewStatus) {
    Fixture f;
    // "running" is answered twice to show that a repeated status is reported once.
    f.api.OnSeq("GET", "/projects/p1/workflow-runs/r1",
                {Reply::json(200, R"({"data":{"id":"r1","status":"running"}})"),
                 Reply::json(200, R"({"data":{"id":"r1","status":"running"}})"),
                 Reply::json(200, R"({"data":{"id":"r1","status":"completed","output":{"ok":true}}})")});
    std::vector<std::string> seen;
    api::WaitOptions o{.Interval = std::chrono::milliseconds(1),
                       .Progress = [&](const std::string& s) { seen.push_back(s); }};
    // "queued" comes from the record passed in, not from the server, so it is reported before the
    // first request. The wait then updates this same record, which is why Output is filled
    // afterwards.
    api::WorkflowRun run{.ID = "r1", .Status = "queued"};
    api::WaitWorkflowRun(f.client, f.staging, "p1", run, o);
    EXPECT_EQ(seen, (std::vector<std::string>{"queued", "running", "completed"}));
    EXPECT_TRUE(run.Output.has_value());
    EXPECT_EQ(f.api.Last().RawQuery, "");  // a run is addressed by id alone

    // An ended run returns at once, without a request.
    seen.clear();
    const int before = f.api.Count("GET", "/projects/p1/workflow-runs/r1");
    api::WorkflowRun done{.ID = "r1", .Status = "completed"};
    api::WaitWorkflowRun(f.client, f.prod, "p1", done, o);
    EXPECT_EQ(seen, std::vector<std::string>{"completed"});
    EXPECT_EQ(f.api.Count("GET", "/projects/p1/workflow-runs/r1"), before);

    // No route exists for r9, so the failure must come from the given status alone. A cancelled
    // run ends the wait as a failure, not as a success.
    api::WorkflowRun cancelled{.ID = "r9", .Status = "cancelled"};
    try {
        api::WaitWorkflowRun(f.client, f.prod, "p1", cancelled, o);
        FAIL();
    } catch (const api::FailedError& e) {
        EXPECT_STREQ(e.what(), "workflow run r9 failed: cancelled");
    }
}

TEST(WorkflowAppClient, EndpointResetSendsNullAndUsageScope) {
    Fixture f;
    f.api.On("PATCH", "/projects/p1/workflows/app", Reply::json(200, R"({"data":{"project_id":"p1"}})"));
    f.api.On("GET", "/workflow-usage", Reply::json(200, R"({"from":"2026-10-01","to":"2026-10-30"})"));
    f.api.On("GET", "/projects/p1/workflow-usage", Reply::json(200, R"({"by_workflow":null})"));
    f.api.On("GET", "/projects/p1/workflows/app/signing-key", Reply::json(200, R"({"env":"X","fingerprint":"f"})"));

    // An empty URL resets the endpoint and has to be sent as an explicit null, because a missing
    // member would not say that anything should change.
    api::SetWorkflowEndpoint(f.client, f.staging, "p1", "");
    EXPECT_EQ(f.api.Last().Body, R"({"endpoint_url":null,"environment":"staging"})");
    // Without a project the request goes to the route outside any project, and the environment is
    // dropped although the context has one. The empty end date is left out too.
    api::GetWorkflowUsage(f.client, f.staging, "", "2026-10-01", "");
    EXPECT_EQ(f.api.Last().RawQuery, "from=2026-10-01");
    auto u = api::GetWorkflowUsage(f.client, f.staging, "p1", "", "");
    EXPECT_EQ(f.api.Last().RawQuery, "environment=staging");
    // A null list in the answer reads as an empty one.
    EXPECT_TRUE(u.ByWorkflow.empty());
    // The answer is a 200 without a key in it; that must be an error and not an empty key handed
    // to the caller.
    try {
        api::GetWorkflowSigningKey(f.client, f.prod, "p1");
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "the API answered no signing key");
    }
}
