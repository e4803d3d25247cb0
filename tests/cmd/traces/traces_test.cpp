// zelk traces: the search flags and table, the trace view as a waterfall with its log lines,
// and the attribute values of spans.
#include <gtest/gtest.h>

#include "api/observability/attrs.hpp"
#include "api/observability/traces.hpp"
#include "cmd/observability_views/obs_fixture.hpp"
#include "output/json_writer.hpp"
#include "output/yaml_writer.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// A valid id: 32 hexadecimal digits in lower case. TraceIDRule builds its bad ids from it and
// holds the same digits in upper case, so a change here has to be made there as well.
const std::string kTraceID = "4bf92f3577b34da6a3ce929d0e0e4736";

class TracesTest : public test::ObsTest {};

}  // namespace

// Covers the attribute decoder on its own, without the command: what counts as empty, what is
// refused, and how a value of each JSON type reads as text.
TEST(ObsAttrs, DecodingAndText) {
    // Blank text, null and lists count as no attributes, even a list with elements in it. The
    // waterfall test leans on this with a span whose attributes are [].
    for (const char* empty : {"", "  ", "null", "[]", "[1,2]"}) EXPECT_TRUE(api::parseObsAttrs(empty).empty()) << empty;
    // A bare number or string is neither an object nor one of the tolerated empty forms, so it
    // throws. AttributesThatAreNotAnObjectFailTheDecode shows how the command reports that.
    EXPECT_THROW(api::parseObsAttrs("42"), std::exception);
    EXPECT_THROW(api::parseObsAttrs("\"text\""), std::exception);

    auto a = api::parseObsAttrs(R"( {"n":1,"f":0.5,"big":1e21,"b":true,"s":"x y","o":{"y":1,"x":[2,"<"]},
                                    "l":[1,{"b":2,"a":1}],"z":null} )");
    // Whole numbers are written out in full, so 1e21 becomes a 1 with 21 zeros instead of an
    // exponent. Nested objects and lists become compact JSON with sorted keys and an escaped "<",
    // while a plain string stays unquoted. A null and a missing key both read as empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"n", "1"},   {"f", "0.5"}, {"big", "1000000000000000000000"},
        {"b", "true"}, {"s", "x y"}, {"o", R"({"x":[2,"\u003c"],"y":1})"},
        {"l", R"([1,{"a":1,"b":2}])"}, {"z", ""}, {"missing", ""},
    };
    for (const auto& [key, want] : cases) EXPECT_EQ(a.String(key), want) << key;
    // Keys come back sorted, whatever their order in the input. The null "z" is listed although
    // its text is empty, which is what tells it apart from "missing".
    EXPECT_EQ(a.Keys(), (std::vector<std::string>{"b", "big", "f", "l", "n", "o", "s", "z"}));
}

// Runs one search per row of a table. A good row is compared with the raw query that reached the
// server, a bad one with the error text and the absence of a request.
TEST_F(TracesTest, SearchFlagsBecomeTheQueryOrAUsageError) {
    struct Case {
        std::vector<std::string> args;
        std::string query;  // the raw query sent, or the usage error
        bool fails = false;
    };
    // now is 2026-10-01T12:00:00Z = 1790856000
    const std::vector<Case> cases = {
        {{}, "from=1790852400&limit=50"},
        {{"ls", "--since", ""}, "limit=50"},
        {{"search", "--since", "1h", "--until", "30m"}, "from=1790852400&limit=50&to=1790854200"},
        {{"--since", "7d"}, "from=1790251200&limit=50"},
        {{"--since", "2026-10-01T10:00:00.750Z"}, "from=1790848800&limit=50"},
        {{"--status", "all", "--path", "/api/x", "--limit", "200", "--min-duration", "250ms"},
         "from=1790852400&limit=200&min_duration_ms=250&path=%2Fapi%2Fx&status=all"},
        {{"--min-duration", "1500us"}, "from=1790852400&limit=50&min_duration_ms=1.5"},
        {{"--min-duration", "0"}, "from=1790852400&limit=50"},
        {{"--status", "ERROR"}, "--status must be all, error or ok", true},
        {{"--status", "bad", "--limit", "0"}, "--status must be all, error or ok", true},
        {{"--limit", "0"}, "--limit must be between 1 and 200", true},
        {{"--limit", "201"}, "--limit must be between 1 and 200", true},
        {{"--min-duration", "-1s", "--since", "x"}, "--min-duration must not be negative", true},
        {{"--since", "0d"}, "--since \"0d\" is neither a duration (15m, 6h, 7d) nor an RFC 3339 time", true},
        {{"--since", " -1h "}, "--since \"-1h\" is neither a duration (15m, 6h, 7d) nor an RFC 3339 time", true},
        {{"--until", "yesterday"}, "--until \"yesterday\" is neither a duration (15m, 6h, 7d) nor an RFC 3339 time",
         true},
        {{"--since", "30m", "--until", "1h"}, "--since must be before --until", true},
        {{"--since", "1h", "--until", "60m"}, "--since must be before --until", true},
    };
    for (const auto& c : cases) {
        // Clears the requests of the previous row; without it the counts of 0 and 1 below would
        // add up over the loop. The reply has to be registered after it.
        reset();
        // A null list is a valid empty result, so the good rows still exit with 0.
        api.On("GET", "/projects/p1/traces", Reply::json(200, R"({"data":{"traces":null}})"));
        auto t = app();
        std::vector<std::string> args = {"traces"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int code = t->run(args);
        // For a failing row, query holds the error text without the "Error: " prefix and the
        // newline that the command adds.
        if (c.fails) {
            EXPECT_EQ(code, 2) << c.query;
            EXPECT_EQ(t->errText(), "Error: " + c.query + "\n");
            // The flags are checked before anything is sent, the project lookup included.
            EXPECT_EQ(api.Requests().size(), 0u) << c.query;
            continue;
        }
        EXPECT_EQ(code, 0) << c.query << t->errText();
        // Stops here if no search was sent, because Last() below would then have no search to look
        // at.
        ASSERT_EQ(api.Count("GET", "/projects/p1/traces"), 1) << c.query;
        // Compared as raw text, so the alphabetical order of the parameters and the escaping of
        // the path (%2Fapi%2Fx) are part of the check.
        EXPECT_EQ(api.Last().RawQuery, c.query);
    }
}

TEST_F(TracesTest, SearchTableAndEmptySearch) {
    // The three rows differ in what they leave out. The second has a start of 0, a blank path and
    // "true" as a string; the third has neither a start nor a name.
    api.On("GET", "/projects/p1/traces", Reply::json(200, R"({"data":{"traceql":"{}","from":1,"to":2,"traces":[
        {"trace_id":"a1","root_service":"shop","root_name":"GET /checkout/with/a/very/long/route/name","start_ms":1790856189042,
         "duration_ms":1234.5,"status_code":200,"path":"/checkout","cold_start":true,"matched":1},
        {"trace_id":"b2","root_name":"worker","start_ms":0,"error":true,"cold_start":"true","path":" "},
        {"trace_id":"c3","status_code":502,"error":true,"duration_ms":0.25,"cold_start":false}]}})"));
    auto t = app();
    ASSERT_EQ(t->run({"traces"}), 0) << t->errText();
    // 1790856189 is 189 seconds after 12:00:00 UTC and prints as 13:03:09, so the expected text
    // depends on a local zone one hour ahead of UTC. The root is cut to 40 characters including
    // the ellipsis. A missing value shows as "-", but a cold start that is false leaves its cell
    // empty, and the string "true" counts as yes.
    EXPECT_EQ(t->outText(),
              "TRACE ID   START                 ROOT                                       PATH        STATUS      "
              "DURATION   COLD START\n"
              "a1         2026-10-01 13:03:09   shop: GET /checkout/with/a/very/long/ro…   /checkout   200         "
              "1.23s      yes\n"
              "b2         -                     worker                                     -           - error     "
              "-          yes\n"
              "c3         -                     -                                          -           502 error   "
              "0.25ms     \n");

    reset();
    // Here the reply has no "traces" member at all, unlike the null list in the flag test.
    api.On("GET", "/projects/p1/traces", Reply::json(200, R"({"data":{"traceql":"{}","from":1,"to":2}})"));
    auto e = app();
    ASSERT_EQ(e->run({"traces", "ls"}), 0);
    // The header is printed even without rows, with its columns shrunk to the width of their
    // titles, and the hint follows it.
    EXPECT_EQ(e->outText(),
              "TRACE ID   START   ROOT   PATH   STATUS   DURATION   COLD START\n"
              "No traces in this time range. Tracing is switched on with `zelk traces enable`.\n");
    auto j = app();
    ASSERT_EQ(j->run({"traces", "-o", "json"}), 0);
    // The missing list becomes [] in JSON, so a script can loop over it without a check for null.
    // The hint for people is left out.
    EXPECT_EQ(j->outText(), "{\n  \"traceql\": \"{}\",\n  \"from\": 1,\n  \"to\": 2,\n  \"traces\": []\n}\n");
}

// Checks the whole trace view as one text, with spans chosen to reach the odd cases of
// indentation, timing and status.
TEST_F(TracesTest, WaterfallOfATrace) {
    // Longer than the 40 characters the status column gives a message, so the expected row ends in
    // "for th…". The "error 502: " in front does not count towards the 40.
    const std::string longMsg = "upstream timed out while waiting for the inventory service to answer";
    // The four spans carry their attributes as an object, an empty list, null and not at all, and
    // each form has to decode. Their start offsets are out of order, as are their depths, so the
    // printed order can be told from a sorted one.
    api.On("GET", "/projects/p1/traces/" + kTraceID, Reply::json(200, R"({"data":{"trace_id":")" + kTraceID + R"(",
        "start":"2026-10-01T12:00:00Z","duration_ms":1234,"span_count":4,"error_count":1,"services":["shop","db"],
        "spans":[
          {"span_id":"1","name":"GET /checkout","service":"shop","kind":"server","start_offset_ms":0,"duration_ms":1234,
           "depth":0,"status":{"code":"error","message":")" + longMsg + R"("},
           "attributes":{"http.response.status_code":502}},
          {"span_id":"2","name":"SELECT","service":"db","kind":"client","start_offset_ms":12.5,"duration_ms":0.25,
           "depth":3,"status":{"code":"ok"},"attributes":[]},
          {"span_id":"3","name":"orphan","service":"shop","kind":"internal","start_offset_ms":999.96,"duration_ms":2,
           "depth":-2,"missing_parent":true,"status":{"code":""},"attributes":null},
          {"span_id":"4","name":"retry","service":"shop","kind":"internal","start_offset_ms":5,"duration_ms":1,
           "depth":1,"status":{"code":"unset","message":"short"}}]}})"));
    auto t = app();
    ASSERT_EQ(t->run({"traces", "get", kTraceID}), 0) << t->errText();
    // Two spaces stand for one level: depth 3 gives six, and the negative depth gives none. Spans
    // keep the server's order, so "retry" at +5ms comes after "orphan" at 999.96 ms, which rounds
    // to +1000ms without moving on to seconds. The HTTP code from the attributes joins the status.
    // An empty status code leaves the cell blank, while "unset" is shown when it has a message.
    EXPECT_EQ(t->outText(),
              "Trace:      " + kTraceID + "\n"
              "Start:      2026-10-01T12:00:00Z\n"
              "Duration:   1.23s\n"
              "Spans:      4 spans, 1 error\n"
              "Services:   shop, db\n"
              "\n"
              "SPAN                           SERVICE   KIND       START     DURATION   STATUS\n"
              "GET /checkout                  shop      server     +0.00ms   1.23s      error 502: upstream timed out "
              "while waiting for th…\n"
              "      SELECT                   db        client     +12.5ms   0.25ms     ok\n"
              "orphan (parent not recorded)   shop      internal   +1000ms   2ms        \n"
              "  retry                        shop      internal   +5ms      1ms        unset: short\n");
    // Log lines cost a second request, which is made on --logs and not otherwise.
    EXPECT_EQ(api.Count("GET", "/projects/p1/traces/" + kTraceID + "/logs"), 0);
}

// The depth is the server's number: past a fixed indentation a span shows its level written out,
// so a depth of billions neither builds a line of gigabytes nor fails.
TEST_F(TracesTest, DeepSpansKeepTheirIndentationBounded) {
    // 32 is the deepest level shown by indentation alone and 33 the first with its number. The
    // last depth is the largest signed 64-bit integer, for which two spaces a level would overflow
    // as well as fill memory.
    api.On("GET", "/projects/p1/traces/" + kTraceID, Reply::json(200, R"({"data":{"trace_id":")" + kTraceID + R"(",
        "span_count":4,"spans":[
          {"name":"a","depth":32,"status":{"code":"ok"}},
          {"name":"b","depth":33,"status":{"code":"ok"}},
          {"name":"c","depth":2000000000,"status":{"code":"ok"}},
          {"name":"d","depth":9223372036854775807,"missing_parent":true,"status":{"code":"ok"}}]}})"));
    auto t = app();
    ASSERT_EQ(t->run({"traces", "get", kTraceID}), 0) << t->errText();
    // The limit of 32 levels at two spaces each: 32 * 2 = 64.
    const std::string lead(64, ' ');
    // The space after each name makes sure that the name ends there, or that the parent note
    // follows it directly.
    const std::string rows[] = {lead + "a ", lead + "[33] b ", lead + "[2000000000] c ",
                                lead + "[9223372036854775807] d (parent not recorded) "};
    std::string out = t->outText();
    // Finds the table's header. The "Spans:" line above it does not match, since the search is
    // case-sensitive.
    size_t at = out.find("SPAN");
    ASSERT_NE(at, std::string::npos) << out;
    for (const auto& row : rows) {
        // Moves to the start of the next line: from the header to the first row, then from row to
        // row. If no line is left, find gives npos, the + 1 wraps to 0, and the comparison fails
        // at the top of the output.
        at = out.find('\n', at) + 1;
        // Compares the beginning of the row and leaves the other columns aside. The failure
        // message is cut to 120 characters, so that an unbounded indentation would not flood the
        // log.
        EXPECT_EQ(out.compare(at, row.size(), row), 0) << out.substr(at, 120);
    }
}

// Covers a trace with nothing but an id and counts, then the log section with lines, without lines
// and as JSON.
TEST_F(TracesTest, TraceWithoutSpansAndWithLogs) {
    // The span count of 1 disagrees with the empty list on purpose of the check: the summary
    // prints the server's count, and the span table depends on the list.
    api.On("GET", "/projects/p1/traces/" + kTraceID,
           Reply::json(200, R"({"data":{"trace_id":")" + kTraceID + R"(","duration_ms":0,"span_count":1,"spans":[]}})"));
    api.On("GET", "/projects/p1/traces/" + kTraceID + "/logs", Reply::json(200, R"({"data":[
        {"ts_ms":1790856189042,"pod":"shop-7f9","container":"user","line":"boom\n\n"},
        {"ts_ms":1790856190000,"pod":"shop-7f9","line":"retrying"}]})"));
    auto t = app();
    ASSERT_EQ(t->run({"traces", "get", kTraceID, "--logs"}), 0) << t->errText();
    // A duration of 0 is a value and prints as 0.00ms, while the missing start and services print
    // as "-". With no spans the table goes away, header included. The line breaks at the end of
    // "boom" are removed, so no blank lines split the log, and times keep their milliseconds in
    // local time.
    EXPECT_EQ(t->outText(),
              "Trace:      " + kTraceID + "\n"
              "Start:      -\n"
              "Duration:   0.00ms\n"
              "Spans:      1 span\n"
              "Services:   -\n"
              "\n"
              "Logs:\n"
              "13:03:09.042 shop-7f9 boom\n"
              "13:03:10.000 shop-7f9 retrying\n");

    // Replaces the reply registered above for the same path; the trace reply stays in force.
    api.On("GET", "/projects/p1/traces/" + kTraceID + "/logs", Reply::json(200, R"({"data":null})"));
    auto n = app();
    ASSERT_EQ(n->run({"traces", "get", kTraceID, "--logs"}), 0);
    // Matches from the last summary line on, so the note has to follow it after exactly one blank
    // line.
    EXPECT_NE(n->outText().find("Services:   -\n\nNo log lines carry this trace id.\n"), std::string::npos)
        << n->outText();
    auto j = app();
    ASSERT_EQ(j->run({"traces", "get", kTraceID, "--logs", "-o", "json"}), 0);
    auto out = J(j->outText());
    // With --logs the JSON has two members, "trace" and "logs". Without the flag the trace itself
    // is the top level, as the tests below expect.
    EXPECT_EQ(out["trace"]["trace_id"], kTraceID);
    // The null list of the server turns into [], as it does for a search.
    EXPECT_EQ(out["logs"], nlohmann::json::array());
}

// The machine forms print the whole trace, its spans in the server's order, as the record
// converted at once would.
TEST_F(TracesTest, TraceInTheMachineFormats) {
    // The spans come with id 2 before id 1, attribute keys are unsorted, many fields are left out
    // and one is unknown. A printer that sorts spans or treats missing fields differently from the
    // full conversion would show up.
    const std::string data = R"({"trace_id":")" + kTraceID + R"(","start":"2026-10-01T12:00:00Z","duration_ms":2.5,
        "span_count":2,"services":["shop"],"spans":[
          {"span_id":"2","name":"<b> & c","service":"shop","start_offset_ms":0.125,"duration_ms":1,
           "attributes":{"z":1,"a":[true,null],"m":{"y":2.5,"b":"x"}},"unknown":1,
           "events":[{"name":"retry","time_ns":"17","offset_ms":0.5,"attributes":{"n":2}},{"name":"e"}]},
          {"span_id":"1","name":"root","depth":0,"status":{"code":"ok"},"resource":{"k":"v"}}]})";
    api.On("GET", "/projects/p1/traces/" + kTraceID, Reply::json(200, R"({"data":)" + data + "}"));
    // Goes through api::Trace and back to JSON, so the expected text has the record's fields and
    // defaults and not those of the raw reply.
    Json whole = Json::parse(data).get<api::Trace>();
    auto j = app();
    ASSERT_EQ(j->run({"traces", "get", kTraceID, "-o", "json"}), 0) << j->errText();
    // The JSON encoder's text gets a newline added by the command; the YAML below is compared
    // without one.
    EXPECT_EQ(j->outText(), output::EncodeJSON(whole) + "\n");
    // Checked apart from the comparison above, which would also pass if the encoder and the
    // command both left "<", ">" and "&" unescaped.
    EXPECT_NE(j->outText().find(R"("name": "\u003cb\u003e \u0026 c")"), std::string::npos) << j->outText();
    auto y = app();
    ASSERT_EQ(y->run({"traces", "get", kTraceID, "-o", "yaml"}), 0) << y->errText();
    EXPECT_EQ(y->outText(), output::EncodeYAML(whole));
}

// Spans are printed as they are read: a list of spans that starts again, or that turns out not
// to be the trace's, takes back what was printed of it.
TEST_F(TracesTest, SpansReadAgainOrTakenBack) {
    // The key "spans" appears twice in one object, and the later list replaces the earlier one. By
    // then the first list may already have been turned into rows.
    api.On("GET", "/projects/p1/traces/" + kTraceID,
           Reply::json(200, R"({"data":{"trace_id":"t","spans":[{"name":"first"}],"span_count":1,
               "spans":[{"name":"second"}]}})"));
    auto t = app();
    ASSERT_EQ(t->run({"traces", "get", kTraceID}), 0) << t->errText();
    EXPECT_EQ(t->outText().find("first"), std::string::npos) << t->outText();
    // The line break in front shows that the name starts a row, with nothing of the withdrawn span
    // before it.
    EXPECT_NE(t->outText().find("\nsecond "), std::string::npos) << t->outText();
    auto j = app();
    ASSERT_EQ(j->run({"traces", "get", kTraceID, "-o", "json"}), 0) << j->errText();
    auto spans = J(j->outText())["spans"];
    // Has to hold before spans[0] is read. A size of 2 would mean that both lists were joined.
    ASSERT_EQ(spans.size(), 1u) << j->outText();
    EXPECT_EQ(spans[0]["name"], "second");

    // This time the second value is null, so the rows of the first list have to go and nothing
    // takes their place.
    api.On("GET", "/projects/p1/traces/" + kTraceID,
           Reply::json(200, R"({"data":{"trace_id":"t","span_count":1,"spans":[{"name":"first"}],"spans":null}})"));
    // Each output form has to take its spans back, so the same reply runs through all three.
    for (const char* format : {"table", "json", "yaml"}) {
        auto n = app();
        ASSERT_EQ(n->run({"traces", "get", kTraceID, "-o", format}), 0) << n->errText();
        EXPECT_EQ(n->outText().find("first"), std::string::npos) << format << n->outText();
    }
}

// Covers the check of the id before a request, and the two spellings of an id that passes: one
// sent, one shown.
TEST_F(TracesTest, TraceIDRule) {
    // One digit too few, the right length with a letter outside the hexadecimal digits, and empty.
    for (const std::string& bad : {kTraceID.substr(1), kTraceID.substr(1) + "g", std::string("")}) {
        auto t = app();
        EXPECT_EQ(t->run({"traces", "get", bad}), 2) << bad;
        EXPECT_EQ(t->errText(), "Error: \"" + bad + "\" is not a trace id (32 hexadecimal digits)\n");
    }
    // Covers the whole loop: a bad id is refused before the project is looked up.
    EXPECT_EQ(api.Requests().size(), 0u);

    // Sent in lower case; a 404 names the id as typed.
    std::string upper = "4BF92F3577B34DA6A3CE929D0E0E4736";
    api.On("GET", "/projects/p1/traces/" + kTraceID, Reply::json(404, R"({"message":"trace not found"})"));
    auto t = app();
    EXPECT_EQ(t->run({"traces", "get", upper}), 4);
    EXPECT_EQ(t->errText(), "Error: trace \"" + upper + "\" not found\n");
    // The count proves the lower-case path. The exit code alone would not, since the reply is a
    // 404 either way.
    EXPECT_EQ(api.Count("GET", "/projects/p1/traces/" + kTraceID), 1);
}

// A string in place of the attributes fails the whole command, unlike the null and [] that the
// waterfall test accepts.
TEST_F(TracesTest, AttributesThatAreNotAnObjectFailTheDecode) {
    api.On("GET", "/projects/p1/traces/" + kTraceID,
           Reply::json(200, R"({"data":{"trace_id":"x","spans":[{"name":"a","attributes":"oops"}]}})"));
    auto t = app();
    EXPECT_EQ(t->run({"traces", "get", kTraceID}), 1);
    // rfind with position 0 tests the beginning of the text; the decoder's own wording after it is
    // left open.
    EXPECT_EQ(t->errText().rfind("Error: decode trace: ", 0), 0u) << t->errText();
}
