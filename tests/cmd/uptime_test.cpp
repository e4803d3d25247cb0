// zelk uptime: the check flags turned into request bodies, finding a check by id or name, the
// list and detail tables, incidents with their check names, results and manual probes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "cmd/observability_views/obs_fixture.hpp"
#include "cmd/uptime/uptime_checks.hpp"

using namespace zelk;
using test::Reply;

namespace {

// The reply record several tests share. It carries no path, URL or status page fields, so output
// built from it shows the defaults for those; tests also rely on the id u1 and the name web in
// their paths and messages.
const char* kCheck = R"({"id":"u1","project_id":"p1","name":"web","method":"GET","interval_seconds":60,
    "timeout_seconds":10,"failure_threshold":3,"recovery_threshold":2,"is_enabled":true,"status":"up"})";

// Adds to the shared fixture the two reply shapes that the uptime routes of project p1 need.
class UptimeTest : public test::ObsTest {
protected:
    // The text is spliced in as raw JSON, so a test can pass "null" as well as an array. Calling
    // it again replaces the earlier reply, which lets one test go through several lists.
    void checks(const std::string& list) {
        api.On("GET", "/projects/p1/uptime-checks", Reply::json(200, R"({"data":)" + list + "}"));
    }
    // Wraps a single record in the same "data" envelope that the list replies use.
    static std::string data(const std::string& record) { return R"({"data":)" + record + "}"; }
};

}  // namespace

// A check's interval or timeout past what a duration holds shows the longest one, not a
// wrapped one.
TEST(UptimeCells, SecondsPastTheRangeDoNotWrap) {
    EXPECT_EQ(cmd::uptimeSeconds(60), "1m");
    // The limit matches a signed 64-bit count of nanoseconds: about 9223372036 seconds, which
    // divided by 86400 is 106751.99 days, shown as whole days.
    EXPECT_EQ(cmd::uptimeSeconds(std::numeric_limits<int64_t>::max()), "106751d");
}

TEST_F(UptimeTest, CheckFlagsBecomeTheBody) {
    // The --region rows need this list, since the flag takes a name or an id while the body
    // carries ids.
    api.On("GET", "/knative-regions",
           Reply::json(200, R"({"data":[{"id":"r1","name":"eu-west"},{"id":"r2","name":"us-east"}]})"));
    // The reply is the same for each row, so what differs between rows is the request body that
    // was sent.
    api.On("POST", "/projects/p1/uptime-checks", Reply::json(200, data(kCheck)));
    struct Case {
        std::vector<std::string> flags;
        std::string body;  // the body sent, or the usage error
        bool fails = false;
    };
    // A flag that is given is sent even when its value is empty; one that is not given is left out
    // of the body. Headers split at the first colon, so "X-Key: a:b" keeps "a:b", both sides are
    // trimmed, and a repeated name takes the later value. Giving --region implies locations
    // "regions"; names match in any case, and a region named twice stays twice (r1, r2, r1).
    // 1h0m1s is 3601 seconds, one past the limit. Method is upper-cased, but "Regions" is refused.
    const std::vector<Case> cases = {
        {{}, R"({"name":"web"})"},
        {{"--path", "", "--expect", "2xx", "--body-regex", "ok(", "--status-page-name", ""},
         R"({"name":"web","path":"","expected_status":"2xx","body_regex":"ok(","status_page_name":""})"},
        {{"--url", "https://a.example", "--path", "/x"}, "give --url or --path, not both", true},
        {{"--method", "head"}, R"({"name":"web","method":"HEAD"})"},
        {{"--method", "put"}, "--method must be GET, HEAD or POST", true},
        {{"-H", "X-Key: a:b", "--header", " Accept :  text/plain ", "-H", "X-Key:c"},
         R"({"name":"web","headers":{"X-Key":"c","Accept":"text/plain"}})"},
        {{"-H", "X-Key: a:b"}, R"({"name":"web","headers":{"X-Key":"a:b"}})"},
        {{"-H", "nocolon"}, "--header \"nocolon\" is not Name: value", true},
        {{"-H", " : v"}, "--header \" : v\" is not Name: value", true},
        {{"--interval", "90s"}, R"({"name":"web","interval_seconds":90})"},
        {{"--interval", "1h"}, R"({"name":"web","interval_seconds":3600})"},
        {{"--interval", "30s", "--timeout", "60s"}, R"({"name":"web","interval_seconds":30,"timeout_seconds":60})"},
        {{"--interval", "1500ms"}, "--interval must be whole seconds", true},
        {{"--interval", "20s"}, "--interval must be between 30s and 3600s", true},
        {{"--interval", "1h0m1s"}, "--interval must be between 30s and 3600s", true},
        {{"--timeout", "0s"}, "--timeout must be between 1s and 60s", true},
        {{"--locations", "control_plane"}, R"({"name":"web","locations":"control_plane"})"},
        {{"--locations", "Regions"}, "--locations must be control_plane or regions", true},
        {{"--region", "eu-west", "--region", "r2", "--region", "EU-WEST"},
         R"({"name":"web","locations":"regions","region_ids":["r1","r2","r1"]})"},
        {{"--locations", "regions", "--region", "us-east"},
         R"({"name":"web","locations":"regions","region_ids":["r2"]})"},
        {{"--locations", "control_plane", "--region", "eu-west"}, "--region needs --locations regions", true},
        {{"--failure-threshold", "1", "--recovery-threshold", "20"},
         R"({"name":"web","failure_threshold":1,"recovery_threshold":20})"},
        {{"--failure-threshold", "0"}, "--failure-threshold must be between 1 and 20", true},
        {{"--recovery-threshold", "21"}, "--recovery-threshold must be between 1 and 20", true},
        // The first failing check in order wins.
        {{"--recovery-threshold", "21", "--method", "put"}, "--method must be GET, HEAD or POST", true},
        {{"--enabled=false", "--status-page", "--status-page-order", "0"},
         R"({"name":"web","is_enabled":false,"show_on_status_page":true,"status_page_order":0})"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"uptime", "create", "web"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // The stub keeps its count across rows, so a refused row is checked against the count
        // before its own run.
        int before = api.Count("POST", "/projects/p1/uptime-checks");
        auto t = app();
        int code = t->run(args);
        std::string label = ::testing::PrintToString(c.flags);
        if (c.fails) {
            EXPECT_EQ(code, 2) << label;
            // rfind with position 0 tests for a prefix: the error must open the output, and
            // further text may follow it.
            EXPECT_EQ(t->errText().rfind("Error: " + c.body + "\n", 0), 0u) << label << t->errText();
            EXPECT_EQ(api.Count("POST", "/projects/p1/uptime-checks"), before) << label;
        } else {
            // Has to be fatal: after a failed run, api.Last() would be a request other than this
            // row's POST and the body check below would mislead.
            ASSERT_EQ(code, 0) << label << t->errText();
            EXPECT_EQ(J(api.Last().Body), J(c.body)) << label;
        }
    }

    // An unknown region is the lookup's error, and nothing is created.
    auto t = app();
    // Exit code 4 stands for something not found, unlike the 2 of a usage error.
    EXPECT_EQ(t->run({"uptime", "create", "web", "--region", "mars"}), 4);
    // A last request that is a GET shows that no POST followed the region lookup.
    EXPECT_EQ(api.Last().Method, "GET");
}

TEST_F(UptimeTest, CreateReportsAndPrintsTheDetail) {
    // The reply differs from what was asked (method POST, 90 seconds, disabled), so the output
    // below proves that the detail is printed from the server's record and not from the flags.
    api.On("POST", "/projects/p1/uptime-checks", Reply::json(200, data(R"({"id":"u1","name":"web","method":"POST",
        "path":"/health","interval_seconds":90,"timeout_seconds":5,"expected_status":"","body_regex":"ok",
        "locations":"regions","region_ids":["r1","r2"],"failure_threshold":3,"recovery_threshold":2,
        "header_names":["X-Key","Accept"],"is_enabled":false,"show_on_status_page":true,"status":"pending"})")));
    auto t = app();
    ASSERT_EQ(t->run({"uptime", "create", "web", "--path", "/health"}), 0) << t->errText();
    // The confirmation goes to stderr and the detail to stdout. The 90 seconds read as 1m, because
    // a duration shows its largest whole unit.
    EXPECT_EQ(t->errText(), "Created uptime check web (/health every 1m).\n");
    // An empty expected status becomes "-". For headers the reply has names and no values, which
    // the detail says outright.
    EXPECT_EQ(t->outText(),
              "Name:              web\n"
              "ID:                u1\n"
              "Probe:             POST /health\n"
              "Every:             1m\n"
              "Timeout:           5s\n"
              "Expected status:   -\n"
              "Body pattern:      ok\n"
              "Locations:         regions (r1, r2)\n"
              "Thresholds:        down after 3, up after 2\n"
              "Headers:           X-Key, Accept (values write-only)\n"
              "Enabled:           no\n"
              "Status page:       yes\n"
              "Status:            pending\n");

    api.On("POST", "/projects/p1/uptime-checks", Reply::json(200, data(kCheck)));
    auto j = app();
    ASSERT_EQ(j->run({"uptime", "create", "web", "-o", "json"}), 0);
    // The expected JSON is the stub's record plus the two fields it lacks, set to their zero
    // values.
    auto printed = J(kCheck);
    printed["show_on_status_page"] = false;  // never left out
    printed["status_page_order"] = 0;
    EXPECT_EQ(J(j->outText()), printed);
    // With stdout reserved for JSON, the confirmation still appears on stderr. The record has no
    // path, so the target falls back to "/".
    EXPECT_EQ(j->errText(), "Created uptime check web (/ every 1m).\n");
}

TEST_F(UptimeTest, ListTableAndEmptyList) {
    // The two rows cover a URL too long for its column and a paused check with neither URL nor
    // path. For the second, a null 24h figure and the absent 7d and 30d ones must look the same.
    checks(R"([{"id":"u1","name":"web","method":"GET","url":"https://shop.example/a/rather/long/address/of/the/shop",
        "interval_seconds":30,"is_enabled":true,"status":"up","uptime_24h":99.5,"uptime_7d":100,"uptime_30d":99.98765,
        "avg_response_ms_24h":120},
        {"id":"u2","name":"api","method":"HEAD","interval_seconds":3600,"is_enabled":false,"status":"down",
         "uptime_24h":null}])");
    auto t = app();
    ASSERT_EQ(t->run({"uptime"}), 0) << t->errText();
    // The target is cut to 40 characters, counting the method and the closing ellipsis.
    // Percentages are not rounded and have no padding zeros: 99.5%, 100%, 99.98765%. A disabled
    // check keeps its status and gains "(paused)".
    EXPECT_EQ(t->outText(),
              "NAME   STATUS          TARGET                                     EVERY   24H     7D     30D         "
              "AVG     ID\n"
              "web    up              GET https://shop.example/a/rather/long/…   30s     99.5%   100%   99.98765%   "
              "120ms   u1\n"
              "api    down (paused)   HEAD /                                     1h      -       -      -           "
              "-       u2\n");

    // A null list must behave like an empty one. The table form prints its header and a hint,
    // while JSON prints a bare [] so that scripts can still parse it.
    checks("null");
    auto empty = app();
    ASSERT_EQ(empty->run({"uptime", "ls"}), 0);
    EXPECT_EQ(empty->outText(),
              "NAME   STATUS   TARGET   EVERY   24H   7D   30D   AVG   ID\n"
              "No uptime checks; create one with `zelk uptime create NAME --path /health`.\n");
    auto j = app();
    ASSERT_EQ(j->run({"uptime", "list", "-o", "json"}), 0);
    EXPECT_EQ(j->outText(), "[]\n");
}

TEST_F(UptimeTest, WordsThatNameNoSubcommandAreUsageErrors) {
    checks("[]");
    // The first row spells out its type because the loop deduces the list's element type from it;
    // the other rows are then converted to that type.
    for (std::vector<std::string> args : {std::vector<std::string>{"uptime", "remove", "web"},
                                          {"uptime", "incidents", "close"}, {"status-page", "show"}}) {
        auto t = app();
        EXPECT_EQ(t->run(args), 2) << args[1];
        EXPECT_NE(t->errText().find("unknown command"), std::string::npos) << t->errText();
    }
    // The words are refused before the checks are fetched, so a mistyped subcommand costs no such
    // request.
    EXPECT_EQ(api.Count("GET", "/projects/p1/uptime-checks"), 0);
}

TEST_F(UptimeTest, FindingACheck) {
    // A check whose name is another check's id; names that differ only in case, also non-ASCII.
    checks(R"([{"id":"u1","name":"u2"},{"id":"u2","name":"other"},{"id":"u3","name":"API"},
        {"id":"u4","name":"api"},{"id":"u5","name":"Größe"},{"id":"u6","name":"ΣΟΦΙΑ"}])");
    // The wildcard answers for any id, so the path of the last request tells which check was
    // chosen.
    api.On("POST", "/projects/p1/uptime-checks/*/run", Reply::json(200, data(R"({"ok":true,"check":{"status":"up"}})")));
    struct Case {
        std::string ref;
        std::string id;  // the check probed, or the error
        int code = 0;
    };
    // An id match comes before a name match: "u2" picks the check with that id although u1 bears
    // it as a name. Names compare without case, but the reference is not trimmed, so " other"
    // finds nothing. "Api" fits both u3 and u4 and is an error, not a silent first pick.
    const std::vector<Case> cases = {
        {"u2", "u2"},
        {"OTHER", "u2"},
        {"größe", "u5"},
        {"GRÖSSE", "uptime check \"GRÖSSE\" not found", 4},  // simple folding: ß is not "SS"
        {"σοφια", "u6"},
        {"Api", "2 uptime checks are named \"Api\"; use the id", 1},
        {"u3", "u3"},
        {" other", "uptime check \" other\" not found", 4},
    };
    for (const auto& c : cases) {
        auto t = app();
        int code = t->run({"uptime", "run", c.ref});
        EXPECT_EQ(code, c.code) << c.ref << t->errText();
        // Two different things are compared: on success the id in the probe's path, otherwise the
        // whole of stderr, so no extra output may follow the error.
        if (c.code == 0)
            EXPECT_EQ(api.Last().Path, "/projects/p1/uptime-checks/" + c.id + "/run") << c.ref;
        else
            EXPECT_EQ(t->errText(), "Error: " + c.id + "\n") << c.ref;
    }
}

TEST_F(UptimeTest, UpdateAndRemove) {
    checks(std::string("[") + kCheck + "]");
    api.On("PUT", "/projects/p1/uptime-checks/u1", Reply::json(200, data(kCheck)));
    api.On("DELETE", "/projects/p1/uptime-checks/u1", Reply::json(204, ""));

    auto none = app();
    // Exit code 2 together with the single GET counted below fixes the order: the check is found
    // first, then the lack of flags is reported.
    EXPECT_EQ(none->run({"uptime", "update", "web"}), 2);
    EXPECT_EQ(none->errText(), "Error: give at least one flag to change\n");
    EXPECT_EQ(api.Count("GET", "/projects/p1/uptime-checks"), 1);  // looked up first
    auto missing = app();
    // The interval of 1s is below the 30s minimum, which would give exit code 2; getting 4 shows
    // that the unknown name is reported first.
    EXPECT_EQ(missing->run({"uptime", "update", "nope", "--interval", "1s"}), 4);  // lookup before flags

    auto paused = app();
    ASSERT_EQ(paused->run({"uptime", "update", "WEB", "--enabled=false"}), 0) << paused->errText();
    // An update sends just the fields whose flags were given, so the rest of the check is not
    // overwritten with defaults.
    EXPECT_EQ(J(api.Last().Body), J(R"({"is_enabled":false})"));
    auto renamed = app();
    // An empty name counts as given and is passed on; deciding by emptiness would make this look
    // like an update without flags.
    ASSERT_EQ(renamed->run({"uptime", "update", "u1", "--name", ""}), 0);
    EXPECT_EQ(J(api.Last().Body), J(R"({"name":""})"));

    auto noTerm = app();
    // Without -y and without a terminal to ask on, removal is refused as a usage error, and the
    // count below confirms that no DELETE went out.
    EXPECT_EQ(noTerm->run({"uptime", "rm", "web"}), 2);
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/uptime-checks/u1"), 0);
    auto rm = app();
    // With -y the deletion goes ahead. There is no record to print, so stdout stays empty even for
    // JSON and the confirmation is on stderr.
    ASSERT_EQ(rm->run({"uptime", "delete", "web", "-y", "-o", "json"}), 0) << rm->errText();
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/uptime-checks/u1"), 1);
    EXPECT_EQ(rm->outText(), "");
    EXPECT_EQ(rm->errText(), "Deleted uptime check web.\n");
}

TEST_F(UptimeTest, ProjectIDIsOneEscapedSegment) {
    // The id holds "/" and "?", which unescaped would add a path segment and start a query. The
    // stubs below are registered under the escaped form, so both commands have to build exactly
    // that path.
    api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"p/1?x","name":"shop"}]})"));
    api.On("GET", "/projects/p%2F1%3Fx/uptime-checks", Reply::json(200, R"({"data":[]})"));
    api.On("GET", "/projects/p%2F1%3Fx/uptime-incidents", Reply::json(200, R"({"data":[]})"));
    auto t = app();
    ASSERT_EQ(t->run({"uptime", "ls"}), 0) << t->errText();
    auto i = app();
    ASSERT_EQ(i->run({"uptime", "incidents"}), 0) << i->errText();
}

TEST_F(UptimeTest, IncidentsWithAndWithoutCheckNames) {
    // The three incidents differ in what they lack: i1 is complete, i2 points to a check that is
    // not in the list and has an empty resolved_at, and i3 has no check, no times and a blank
    // title.
    api.On("GET", "/projects/p1/uptime-incidents", Reply::json(200, R"({"data":[
        {"id":"i1","status":"resolved","title":"Checkout answered 503 for most of the afternoon in every region",
         "started_at":"2026-10-01T10:00:00Z","resolved_at":"2026-10-01T10:10:00Z","duration_seconds":600,
         "uptime_check_id":"u1"},
        {"id":"i2","status":"resolved","title":"","uptime_check_id":"gone","resolved_at":""},
        {"id":"i3","status":"open","title":" ","uptime_check_id":""}]})"));
    checks(R"([{"id":"u1","name":"web"},{"id":"gone2","name":""}])");
    auto t = app();
    ASSERT_EQ(t->run({"uptime", "incidents"}), 0) << t->errText();
    // A check missing from the list is shown by its id, an incident without a check by "-". The
    // title is cut to 50 characters including the ellipsis, and 600 seconds read as 10m.
    EXPECT_EQ(t->outText(),
              "ID   CHECK   STATUS     STARTED                DURATION   TITLE\n"
              "i1   web     resolved   2026-10-01T10:00:00Z   10m        Checkout answered 503 for most of the "
              "afternoon i…\n"
              "i2   gone    resolved   -                      -          -\n"
              "i3   -       open       -                      -          -\n");

    // Without the check list the ids stand in, silently; --open keeps the unresolved ones.
    api.On("GET", "/projects/p1/uptime-checks", Reply::json(500, R"({"message":"down"})"));
    auto open = app();
    ASSERT_EQ(open->run({"uptime", "incidents", "--open"}), 0) << open->errText();
    EXPECT_EQ(open->errText(), "");
    // Open means that resolved_at is empty or absent; the status text is not consulted. That is
    // why i2 stays in the list although its status says resolved.
    EXPECT_EQ(open->outText(),
              "ID   CHECK   STATUS     STARTED   DURATION   TITLE\n"
              "i2   gone    resolved   -         -          -\n"
              "i3   -       open       -         -          -\n");
    auto j = app();
    ASSERT_EQ(j->run({"uptime", "incidents", "--open", "-o", "json"}), 0);
    // JSON leaves out the empty resolved_at and the empty check id but keeps the title even when
    // it is empty or blank.
    EXPECT_EQ(J(j->outText()), J(R"([{"id":"i2","status":"resolved","title":"","uptime_check_id":"gone"},
        {"id":"i3","status":"open","title":" "}])"));

    // Text that is not a date still counts as resolved, because the filter looks at whether
    // resolved_at is filled, not at its meaning.
    api.On("GET", "/projects/p1/uptime-incidents", Reply::json(200, R"({"data":[{"id":"i1","resolved_at":"x"}]})"));
    auto none = app();
    ASSERT_EQ(none->run({"uptime", "incidents", "--open", "-o", "json"}), 0);
    EXPECT_EQ(none->outText(), "[]\n");
}

// An incident's duration past what a duration holds shows the longest one, not a wrapped one.
TEST_F(UptimeTest, AnIncidentsDurationPastTheRangeDoesNotWrap) {
    // The duration is the largest signed 64-bit number, taken as seconds; it has to survive JSON
    // parsing and then be capped when it is turned into a duration.
    api.On("GET", "/projects/p1/uptime-incidents", Reply::json(200, R"({"data":[{"id":"i1","status":"resolved",
        "title":"t","duration_seconds":9223372036854775807,"uptime_check_id":"u1"}]})"));
    checks(R"([{"id":"u1","name":"web"}])");
    auto t = app();
    ASSERT_EQ(t->run({"uptime", "incidents"}), 0) << t->errText();
    EXPECT_EQ(t->outText(),
              "ID   CHECK   STATUS     STARTED   DURATION   TITLE\n"
              "i1   web     resolved   -         106751d    t\n");
}

TEST_F(UptimeTest, IncidentUpdate) {
    // The incident id "i/1" contains a slash, so it has to reach the server as one escaped
    // segment, i%2F1.
    api.On("PATCH", "/projects/p1/uptime-incidents/i%2F1",
           Reply::json(200, R"({"data":{"id":"i/1","status":"open","title":"Slow","message":""}})"));
    api.On("PATCH", "/projects/p1/uptime-incidents/nope", Reply::json(404, R"({"message":"not found"})"));

    auto bare = app();
    EXPECT_EQ(bare->run({"uptime", "incidents", "update", "i/1"}), 2);
    EXPECT_EQ(bare->errText(), "Error: give --title or --message\n");
    // The missing flags are noticed before even the project is looked up, unlike a check update,
    // which does its lookup first.
    EXPECT_EQ(api.Count("GET", "/projects"), 0);

    auto title = app();
    ASSERT_EQ(title->run({"uptime", "incidents", "update", "i/1", "--title", ""}), 0) << title->errText();
    // An empty title is sent as given, and the message is left out because its flag was not used.
    // The table is filled from the reply, whose empty message shows as "-".
    EXPECT_EQ(J(api.Last().Body), J(R"({"title":""})"));
    EXPECT_EQ(title->outText(), "Incident:   i/1\nStatus:     open\nTitle:      Slow\nMessage:    -\n");

    test::TempDir tmp;
    // The CRLF and the final newline are there on purpose: the message must arrive exactly as the
    // file has it, with no trimming or newline conversion.
    tmp.write("uptime_message.txt", "We are on it.\r\nMore soon.\n");
    auto file = app();
    ASSERT_EQ(file->run({"uptime", "incidents", "update", "i/1", "--message", "@" + tmp.file("uptime_message.txt")}), 0);
    EXPECT_EQ(J(api.Last().Body), J(R"({"message":"We are on it.\r\nMore soon.\n"})"));
    // "-" takes the message from stdin and "@" followed by a path takes it from a file; both flags
    // together end up in one PATCH.
    auto stdinMsg = app("from stdin\n");
    ASSERT_EQ(stdinMsg->run({"uptime", "incidents", "update", "i/1", "--message", "-", "--title", "T"}), 0);
    EXPECT_EQ(J(api.Last().Body), J(R"({"title":"T","message":"from stdin\n"})"));

    auto unreadable = app();
    EXPECT_EQ(unreadable->run({"uptime", "incidents", "update", "i/1", "--message", "@/no/such/file"}), 1);
    // The three are the title, file and stdin updates. The unreadable file added none, so the
    // message is read before anything is sent.
    EXPECT_EQ(api.Count("PATCH", "/projects/p1/uptime-incidents/i%2F1"), 3);
    auto unknown = app();
    EXPECT_EQ(unknown->run({"uptime", "incidents", "update", "nope", "--title", "x"}), 4);
    // The server's 404 is turned into an error that names the incident, with the same exit code 4
    // as a failed lookup.
    EXPECT_EQ(unknown->errText(), "Error: uptime incident \"nope\" not found\n");
}

TEST_F(UptimeTest, ResultsTableAndOpenIncidentNote) {
    checks(std::string("[") + kCheck + "]");
    // Registers the results reply again with other incidents while the rest stays fixed, so the
    // same table is expected for each case and just the closing note varies.
    auto report = [&](const std::string& incidents) {
        api.On("GET", "/projects/p1/uptime-checks/u1/results", Reply::json(200, data(R"({
            "check":{"id":"u1","name":"web","status":"down"},
            "results":[{"location":"control_plane","ok":true,"status_code":200,"response_ms":87,
                        "checked_at":"2026-10-01T11:59:00Z"},
                       {"location":"eu-west","ok":false,
                        "error":"connection refused by the upstream after three attempts in a row"}],
            "uptime":{"24h":99.95,"7d":100,"30d":null},"avg_response_ms_24h":91,
            "incidents":)" + incidents + "}")));
    };
    // The error column is cut to 50 characters including the ellipsis. The null 30d figure and the
    // fields that the failed probe lacks show as "-".
    const std::string table =
        "Check:              web (down)\n"
        "Uptime:             99.95% 24h, 100% 7d, - 30d\n"
        "Average response:   91ms (24h)\n"
        "\n"
        "CHECKED                LOCATION        OK    STATUS   RESPONSE   ERROR\n"
        "2026-10-01T11:59:00Z   control_plane   yes   200      87ms       -\n"
        "-                      eu-west         no    -        -          connection refused by the upstream after "
        "three at…\n";
    struct Case {
        std::string incidents, note;
    };
    // An incident counts as open when resolved_at is absent or empty, whatever its status says.
    // The first row therefore gets no note despite "open", and the third counts i1 and i3 but not
    // i2, whose "x" is enough to close it.
    const std::vector<Case> cases = {
        {R"([{"id":"i1","resolved_at":"2026-10-01T10:00:00Z","status":"open"}])", ""},
        {R"([{"id":"i1","status":"resolved"}])", "1 incident open: `zelk uptime incidents --open`.\n"},
        {R"([{"id":"i1"},{"id":"i2","resolved_at":"x"},{"id":"i3","resolved_at":""}])",
         "2 incidents open: `zelk uptime incidents --open`.\n"},
    };
    for (const auto& c : cases) {
        report(c.incidents);
        auto t = app();
        ASSERT_EQ(t->run({"uptime", "results", "web"}), 0) << t->errText();
        // Without --hours the command asks for 24.
        EXPECT_EQ(api.Last().RawQuery, "hours=24");
        EXPECT_EQ(t->outText(), table + c.note) << c.incidents;
    }
    for (const char* format : {"json", "yaml"}) {
        auto m = app();
        ASSERT_EQ(m->run({"uptime", "results", "web", "-o", format}), 0) << m->errText();
        const std::string text = m->outText();
        // Positions in the raw text are compared because the order of the top-level keys is part
        // of the output: check, results, uptime.
        EXPECT_LT(text.find("check"), text.find("results")) << format;
        EXPECT_LT(text.find("results"), text.find("uptime")) << format;
        // The shortening belongs to the table; the machine formats carry the full error.
        EXPECT_NE(text.find("connection refused by the upstream after three attempts in a row"), std::string::npos);
        if (std::string(format) == "json") {
            // The successful probe has no error, and its JSON must not gain an empty "error"
            // field.
            EXPECT_EQ(J(text)["results"][0], J(R"({"location":"control_plane","ok":true,"status_code":200,
                "response_ms":87,"checked_at":"2026-10-01T11:59:00Z"})"));
        }
    }

    auto ranged = app();
    ASSERT_EQ(ranged->run({"uptime", "results", "u1", "--hours", "720", "--location", "eu west"}), 0);
    // The location is query-encoded, so its space becomes "+". 720 hours is the highest value
    // accepted.
    EXPECT_EQ(api.Last().RawQuery, "hours=720&location=eu+west");
    for (const char* hours : {"0", "721"}) {
        // Counts requests of any kind: an out-of-range value must be refused before the project or
        // the check is looked up.
        int before = static_cast<int>(api.Requests().size());
        auto bad = app();
        EXPECT_EQ(bad->run({"uptime", "results", "web", "--hours", hours}), 2);
        EXPECT_EQ(bad->errText(), "Error: --hours must be between 1 and 720\n");
        EXPECT_EQ(static_cast<int>(api.Requests().size()), before);
    }

    // This reply has no results, uptime, average or incidents, to show what each kind of output
    // does when they are absent.
    api.On("GET", "/projects/p1/uptime-checks/u1/results",
           Reply::json(200, data(R"({"check":{"name":"web","status":"up"}})")));
    auto bare = app();
    ASSERT_EQ(bare->run({"uptime", "results", "web", "--hours", "1"}), 0);
    // The average line and the results table disappear, while the uptime line stays with three
    // dashes. Labels are padded to the longest one present, hence the narrower gap.
    EXPECT_EQ(bare->outText(), "Check:    web (up)\nUptime:   - 24h, - 7d, - 30d\n");
    auto j = app();
    ASSERT_EQ(j->run({"uptime", "results", "web", "-o", "json"}), 0);
    auto out = J(j->outText());
    // JSON keeps a fixed shape instead: an empty array for results and a null for each of the
    // three periods, so a consumer need not test for missing keys.
    EXPECT_EQ(out["results"], nlohmann::json::array());
    EXPECT_EQ(out["uptime"], J(R"({"24h":null,"7d":null,"30d":null})"));
}

TEST_F(UptimeTest, RunPrintsThenFailsWhenTheProbeFailed) {
    checks(std::string("[") + kCheck + "]");
    api.On("POST", "/projects/p1/uptime-checks/u1/run",
           Reply::json(200, data(R"({"ok":true,"status_code":200,"response_ms":42,"check":{"status":"up"}})")));
    auto ok = app();
    ASSERT_EQ(ok->run({"uptime", "run", "web"}), 0) << ok->errText();
    EXPECT_EQ(ok->outText(), "Check:          web\nOK:             yes\nStatus:         200\nResponse:       42ms\n"
                             "Check status:   up\n");

    // The request itself succeeds with 200; it is "ok": false in the body that makes the command
    // fail.
    api.On("POST", "/projects/p1/uptime-checks/u1/run",
           Reply::json(200, data(R"({"ok":false,"check":{"status":"down"}})")));
    auto failed = app();
    // Exit code 6 tells a failed probe apart from a usage error (2) and an unknown check (4).
    EXPECT_EQ(failed->run({"uptime", "run", "web"}), 6);
    // The report is still printed in full. A missing status code shows as "-", whereas the
    // response line is left out altogether.
    EXPECT_EQ(failed->outText(), "Check:          web\nOK:             no\nStatus:         -\nCheck status:   down\n");
    // The reply gave no error text, so a fixed phrase takes its place.
    EXPECT_EQ(failed->errText(), "Error: uptime check web failed: no reason given\n");

    api.On("POST", "/projects/p1/uptime-checks/u1/run",
           Reply::json(200, data(R"({"ok":false,"status_code":503,"error":"HTTP 503","check":{"status":"down"}})")));
    auto j = app();
    EXPECT_EQ(j->run({"uptime", "run", "web", "-o", "json"}), 6);
    // JSON output follows the same order: the record goes to stdout, then the failure with the
    // server's reason to stderr, so a script gets both the data and the exit code.
    EXPECT_EQ(J(j->outText())["error"], "HTTP 503");
    EXPECT_EQ(j->errText(), "Error: uptime check web failed: HTTP 503\n");
}
