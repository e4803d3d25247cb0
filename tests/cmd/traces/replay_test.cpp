// zelk traces replay: the listing with its paging note, a capture's detail, sending a capture
// again with the diff of the answers, and deleting captures.
#include <gtest/gtest.h>

#include "cmd/observability_views/obs_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Lists, shows, sends again and deletes captured requests, comparing the printed text or JSON with
// scripted replies. Each app() is a fresh command run against project p1, which messages call
// shop, and its argument is the standard input. J turns text into JSON values, so bodies and
// output are compared by content. Where a test has already sent requests, reset() comes before the
// refused commands, so that the counts of zero speak for those alone.
class ReplayTest : public test::ObsTest {};

}  // namespace

TEST_F(ReplayTest, ListWithFiltersAndPaging) {
    // The second capture leaves out the time, duration and trace, which print as dashes, and its
    // timed_out flag makes the status column say timeout instead of 504. In the first, 1234 ms
    // prints as 1.23s, and method, path and query are joined and cut to 49 characters plus the
    // ellipsis.
    api.On("GET", "/projects/p1/replays", Reply::json(200, R"({"data":[
        {"id":"c1","captured_at":"2026-10-01T11:00:00Z","method":"POST","path":"/orders/with/a/rather/long/path/segment",
         "query":"page=2&sort=desc","status":502,"duration_ms":1234,"replay_count":2,"last_replay_status":200,
         "trace_id":"abc"},
        {"id":"c2","method":"GET","path":"/slow","status":504,"timed_out":true,"replay_count":0}],
        "meta":{"current_page":2,"last_page":3,"total":120}})"));
    auto t = app();
    ASSERT_EQ(t->run({"traces", "replay", "ls", "--status", "502", "--path", "/orders", "--page", "2"}), 0)
        << t->errText();
    // The parameters stand in name order, not in the order of the flags, and the slash of the path
    // is escaped.
    EXPECT_EQ(api.Last().RawQuery, "page=2&path=%2Forders&status=502");
    EXPECT_EQ(t->outText(),
              "ID   CAPTURED               REQUEST                                              STATUS    DURATION   "
              "REPLAYS        TRACE\n"
              "c1   2026-10-01T11:00:00Z   POST /orders/with/a/rather/long/path/segment?page…   502       1.23s      "
              "2 (last 200)   abc\n"
              "c2   -                      GET /slow                                            timeout   -          "
              "0              -\n"
              "Page 2 of 3 (120 captures); --page shows another.\n");

    // The bare group lists with its defaults; no paging note on a single page.
    api.On("GET", "/projects/p1/replays", Reply::json(200, R"({"data":[],"meta":{"current_page":1,"last_page":1}})"));
    auto bare = app();
    ASSERT_EQ(bare->run({"traces", "replays", "--page", "1"}), 2);  // the listing's flags are its own
    // The same app runs a second time; its output can still be compared whole because the refused
    // run printed nothing to standard output.
    ASSERT_EQ(bare->run({"traces", "replays"}), 0) << bare->errText();
    EXPECT_EQ(api.Last().RawQuery, "");
    EXPECT_EQ(bare->outText(), "ID   CAPTURED   REQUEST   STATUS   DURATION   REPLAYS   TRACE\n");
    auto j = app();
    // Page 1 and status 0 equal the defaults, so neither reaches the query. The JSON output fills
    // per_page and total, which the reply lacks, with 0.
    ASSERT_EQ(j->run({"traces", "replay", "ls", "--page", "1", "--status", "0", "-o", "json"}), 0);
    EXPECT_EQ(api.Last().RawQuery, "");
    EXPECT_EQ(J(j->outText()), J(R"({"captures":[],"page":{"current_page":1,"last_page":1,"per_page":0,"total":0}})"));

    api.On("GET", "/projects/p1/replays", Reply::json(200, R"({"data":[{"id":"x","status":"bad"}]})"));
    auto bad = app();
    EXPECT_EQ(bad->run({"traces", "replay", "ls"}), 1);
    // Finding the text at position 0 is a test of the prefix; the wording after it is left open.
    // The failure comes from a status that is a string instead of a number.
    EXPECT_EQ(bad->errText().rfind("Error: decode replays: ", 0), 0u) << bad->errText();
}

TEST_F(ReplayTest, CaptureDetailAndEscapedID) {
    // The id holds a slash and a question mark: unescaped, they would add a path segment and start
    // a query. The reply also mixes a number into the headers and gives the empty response headers
    // as an array, not an object.
    api.On("GET", "/projects/p1/replays/a%2Fb%3Fc", Reply::json(200, R"({"data":{"id":"a/b?c","method":"POST",
        "path":"/orders/with/a/rather/long/path/segment","query":"page=2&sort=desc","status":504,"timed_out":true,
        "redacted_headers":["Authorization","Cookie"],"headers":{"X-B":"2","Content-Type":"application/json","X-N":3},
        "body":"eyJhIjoxfQ==","body_base64":true,"response_headers":[],"response_body":"upstream cut",
        "response_body_base64":true,"response_truncated":true}})"));
    auto t = app();
    ASSERT_EQ(t->run({"traces", "replay", "get", "a/b?c"}), 0) << t->errText();
    // Unlike the listing, the detail prints the request uncut and the status as 504 in spite of
    // timed_out. Request headers are sorted by name. Bodies are printed as received and only
    // labelled base64: "upstream cut" is not valid base64 and still comes out unchanged.
    EXPECT_EQ(t->outText(),
              "Capture:            a/b?c\n"
              "Captured:           -\n"
              "Request:            POST /orders/with/a/rather/long/path/segment?page=2&sort=desc\n"
              "Status:             504\n"
              "Trace:              -\n"
              "Redacted headers:   Authorization, Cookie\n"
              "\n"
              "Request headers:\n"
              "  Content-Type: application/json\n"
              "  X-B: 2\n"
              "  X-N: 3\n"
              "Request body (base64):\n"
              "eyJhIjoxfQ==\n"
              "\n"
              "Response headers:\n"
              "  -\n"
              "Response body (base64, truncated):\n"
              "upstream cut\n");

    api.On("GET", "/projects/p1/replays/gone", Reply::json(404, R"({"message":"not found"})"));
    auto missing = app();
    EXPECT_EQ(missing->run({"traces", "replay", "get", "gone"}), 4);
    EXPECT_EQ(missing->errText(), "Error: captured request \"gone\" not found\n");
}

TEST_F(ReplayTest, RunSendsHeadersAndQueryOnlyWhenGiven) {
    // The removed headers are out of name order and one is not a string; the changed header has a
    // before but no after. These shape the expected diff further down.
    const char* result = R"({"data":{"capture":{"id":"c1","status":502},"original":{"status":502},
        "replay":{"status":200,"url":"http://shop.internal/orders","version":7,"duration_ms":12.5},
        "diff":{"status":{"before":502,"after":200,"changed":true},
          "headers":{"added":{"X-New":"1"},"removed":{"X-Old":"gone","A-Old":true},"changed":{"Content-Length":{"before":10}}},
          "body":{"changed":true,"truncated":true,"lines":[{"op":"-","text":"error"},{"op":"+","text":"ok"}]},
          "changed":true}}})";
    api.On("POST", "/projects/p1/replays/c1/replay", Reply::json(200, result));

    struct Case {
        std::vector<std::string> flags;
        std::string body;
    };
    // No flag sends an empty object, while an empty --query is sent as an empty string, so giving
    // it differs from leaving it out. Header names and values are trimmed around the first colon,
    // and a repeated name keeps its last value: X-Token ends as def, not abc.
    const std::vector<Case> cases = {
        {{}, "{}"},
        {{"--query", ""}, R"({"query":""})"},
        {{"-H", " X-Token :  abc ", "--header", "Accept:text/plain", "-H", "X-Token: def", "--query", "a=1"},
         R"({"headers":{"X-Token":"def","Accept":"text/plain"},"query":"a=1"})"},
    };
    for (const auto& c : cases) {
        auto t = app();
        std::vector<std::string> args = {"traces", "replay", "send", "c1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        ASSERT_EQ(t->run(args), 0) << c.body << t->errText();
        EXPECT_EQ(J(api.Last().Body), J(c.body));
    }
    auto t = app();
    ASSERT_EQ(t->run({"traces", "replay", "run", "c1"}), 0);
    // The header lines come in groups, added, removed, then changed, with A-Old sorted before
    // X-Old. Lacking a value after, Content-Length prints its raw JSON, and the truncated flag of
    // the body adds the last line.
    EXPECT_EQ(t->outText(),
              "Capture:          c1\n"
              "Sent to:          http://shop.internal/orders\n"
              "Version:          v7\n"
              "Status:           502 → 200\n"
              "Duration:         12.5ms\n"
              "Answer changed:   yes\n"
              "\n"
              "Headers:\n"
              "+ X-New: 1\n"
              "- A-Old: true\n"
              "- X-Old: gone\n"
              "~ Content-Length: {\"before\":10}\n"
              "\n"
              "Body:\n"
              "- error\n"
              "+ ok\n"
              "(diff cut)\n");

    // Forgets the requests sent above; otherwise the final count could not be zero.
    reset();
    // The first has no colon, the second has nothing but a space before it, so its name is empty.
    for (const char* bad : {"X-Token", " : value"}) {
        auto b = app();
        EXPECT_EQ(b->run({"traces", "replay", "run", "c1", "-H", bad}), 2);
        EXPECT_EQ(b->errText(), "Error: --header " + util::quote(bad) + " is not Name: value\n");
    }
    EXPECT_EQ(api.Requests().size(), 0u);
}

TEST_F(ReplayTest, RunWithoutAnAnswer) {
    // The replay got no answer: url and version are missing, so the target prints as a dash and
    // the version line is dropped. An unchanged body and an empty list of added headers leave out
    // both diff sections, context line included.
    api.On("POST", "/projects/p1/replays/c1/replay", Reply::json(200, R"({"data":{"capture":{"id":"c1"},
        "replay":{"error":"connection refused"},"diff":{"status":{"before":502,"after":0},"headers":{"added":[]},
        "body":{"changed":false,"lines":[{"op":" ","text":"x"}]},"changed":true}}})"));
    auto t = app();
    // The API call itself worked, so the exit code is 0 and the refused connection only appears as
    // the Error line.
    ASSERT_EQ(t->run({"traces", "replay", "run", "c1"}), 0) << t->errText();
    EXPECT_EQ(t->outText(),
              "Capture:          c1\n"
              "Sent to:          -\n"
              "Status:           502 → 0\n"
              "Duration:         0.00ms\n"
              "Error:            connection refused\n"
              "Answer changed:   yes\n");
}

TEST_F(ReplayTest, RemoveStopsAtTheFirstFailure) {
    api.On("DELETE", "/projects/p1/replays/a", Reply::json(204, ""));
    api.On("DELETE", "/projects/p1/replays/b", Reply::json(404, R"({"message":"not found"})"));
    // This deletion would succeed, so its count of 0 below shows that the run stopped at b. The
    // deletion of a, done before, stays done.
    api.On("DELETE", "/projects/p1/replays/c", Reply::json(204, ""));
    auto t = app("y\n");
    // Being on a terminal is what lets the command ask its question and read the y; without one it
    // demands --yes.
    t->terminal = true;
    EXPECT_EQ(t->run({"traces", "replay", "rm", "a", "b", "c"}), 4);
    // The prompt ends without a line break and goes to standard error, so the first report follows
    // it on the same line.
    EXPECT_EQ(t->errText(),
              "Delete 3 captures of shop [y/N] Deleted a.\n"
              "Error: captured request \"b\" not found\n");
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/replays/a"), 1);
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/replays/c"), 0);
    EXPECT_EQ(t->outText(), "");

    auto j = app();
    ASSERT_EQ(j->run({"traces", "replay", "delete", "a", "--yes", "-o", "json"}), 0) << j->errText();
    EXPECT_EQ(J(j->outText()), J(R"({"deleted":1})"));
}

TEST_F(ReplayTest, RemoveAllAndArgumentChecks) {
    // Deleting all is one request on the collection, and the number reported, with its singular
    // noun, comes from the reply.
    api.On("DELETE", "/projects/p1/replays", Reply::json(200, R"({"deleted":1})"));
    auto t = app();
    ASSERT_EQ(t->run({"traces", "replay", "rm", "--all", "--yes"}), 0) << t->errText();
    EXPECT_EQ(t->errText(), "Deleted 1 capture.\n");
    EXPECT_EQ(t->outText(), "");
    auto j = app();
    ASSERT_EQ(j->run({"traces", "replay", "rm", "--all", "-y", "-o", "json"}), 0);
    EXPECT_EQ(J(j->outText()), J(R"({"deleted":1})"));

    reset();
    // Ids together with --all, and neither of them, are both refused. Each list is taken by value
    // because the loop inserts the command words in front of it.
    for (std::vector<std::string> args : {std::vector<std::string>{"--all", "a"}, std::vector<std::string>{}}) {
        auto b = app();
        // With --yes already given, the error can only be about the ids and not about a missing
        // confirmation.
        args.insert(args.begin(), {"traces", "replay", "rm", "--yes"});
        EXPECT_EQ(b->run(args), 2);
        EXPECT_EQ(b->errText(), "Error: give capture ids or --all\n");
    }
    auto n = app();
    EXPECT_EQ(n->run({"traces", "replay", "rm", "--all"}), 2);
    EXPECT_EQ(n->errText(),
              "Error: Delete every captured request of shop: pass --yes to confirm in a non-interactive session\n");
    // Counts since the reset, so the two successful deletions at the top of the test are not
    // included.
    EXPECT_EQ(api.Count("DELETE", "/projects/p1/replays"), 0);
}
