// zelk regions tracing: the export header reader, the checks and bodies of `set` by flag and
// mode, the view, and removal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cmd/regions/regions.hpp"
#include "cmd/regions/regions_fixtures.hpp"

using namespace zelk;
using test::Reply;

namespace {

using Headers = std::map<std::string, std::string>;

// The path holds the id r1 while the commands below name the region eu-1, so a request reaches
// these replies once the name has been resolved to its id.
const char* kPath = "/observability/regions/r1/tracing";

class TracingCmd : public test::RegionAddonTest {
protected:
    // Overriding SetUp replaces the base version, so the base call has to stay for the login and
    // region replies the commands rely on.
    void SetUp() override {
        RegionAddonTest::SetUp();
        // The reply is the same whatever was sent, so a test of `set` has to look at the request
        // body to see what the flags did. ViewAndSavedLine registers its own reply instead.
        api.On("PUT", kPath, Reply::json(200, R"({"data":{"region_id":"r1","mode":"managed"}})"));
    }
    // Sets the stored record that `set` and the view read. The flag table calls it once per row
    // and counts on the latest registration for a path being the one served.
    void current(const std::string& record) {
        api.On("GET", kPath, Reply::json(200, R"({"data":)" + record + "}"));
    }
};

}  // namespace

// Calls the reader directly, without a server. Input is either a JSON object or "Name: value"
// lines, and both forms end in the same map or in an exception whose text is checked.
TEST(RadmParseHeaders, FormsAndRefusals) {
    struct Case {
        const char* name;
        std::string input;
        Headers want;
        // Empty means the input must parse and `want` is compared. Otherwise the exact exception
        // text is expected and `want` plays no part.
        std::string err;
    };
    // The limit of 10 counts distinct names, not lines. `eleven` holds X-H0 to X-H10 and is
    // refused, while `elevenSame` has eleven lines but one name, so it passes with the last value,
    // v10.
    std::string eleven, elevenSame;
    for (int i = 0; i < 11; i++) {
        eleven += "X-H" + std::to_string(i) + ": v\n";
        elevenSame += "X-Same: v" + std::to_string(i) + "\n";
    }
    // Names keep their case, so x-scope-orgid and X-Scope-OrgID stay two entries, while an exact
    // repeat takes the later value, "again". A line splits at its first colon, which leaves
    // "Bearer a:b" whole. The JSON number 1e3 becomes 1000, but 1e-400 would collapse to zero as a
    // double and keeps its written text. In the colon case the leading blank lines are trimmed and
    // the comment line still counts, which makes the bad line number 3. The NUL case passes the
    // length 10 because a plain literal would end at the NUL.
    const Case cases[] = {
        {"lines, comments, CRLF and repeats", "\n# tenant\r\nX-Scope-OrgID :  acme \r\n\r\nAuthorization: Bearer a:b\nx-scope-orgid: lower\nX-Scope-OrgID: again\n",
         {{"Authorization", "Bearer a:b"}, {"X-Scope-OrgID", "again"}, {"x-scope-orgid", "lower"}}, ""},
        {"only comments", "# none\n\n  # still none\n", {}, ""},
        {"empty", "  \n", {}, ""},
        {"json values", R"( {"A": "x", "B": 3, "C": 0.25, "D": true, "E": 1e3} )",
         {{"A", "x"}, {"B", "3"}, {"C", "0.25"}, {"D", "true"}, {"E", "1000"}}, ""},
        {"numbers no double holds, as written", R"({"X-Id": 12345678901234567890123, "X-Tiny": 1e-400})",
         {{"X-Id", "12345678901234567890123"}, {"X-Tiny", "1e-400"}}, ""},
        {"line without a colon counts from the trimmed input", "\n\n# one\nA: b\nno colon here\n", {},
         "line 3 is not \"Name: value\""},
        {"name with a blank", "Bad Name: x\n", {}, "header name \"Bad Name\": use letters, digits and -"},
        {"name with an underscore", R"({"X_Key":"v"})", {}, "header name \"X_Key\": use letters, digits and -"},
        {"eleven names", eleven, {}, "at most 10 headers"},
        {"eleven lines of one name", elevenSame, {{"X-Same", "v10"}}, ""},
        {"a value with a line end", R"({"X-Key":"a\r\nX-Evil: 1"})", {},
         "header X-Key: the value holds a control character"},
        {"a value with NUL", std::string("X-Key: a\0b", 10), {}, "header X-Key: the value holds a control character"},
        {"a value that is a list", R"({"X-Key":[1]})", {}, "header \"X-Key\": the value must be a text, a number, true or false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.err.empty()) {
            EXPECT_EQ(cmd::radmParseHeaders(c.input), c.want);
        } else {
            // EXPECT_ANY_THROW would not give access to the message, so the exception is caught by
            // hand. ADD_FAILURE covers the run without an exception and lets the remaining rows
            // continue.
            try {
                cmd::radmParseHeaders(c.input);
                ADD_FAILURE() << "no error";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), c.err);
            }
        }
    }
}

// `set` merges the flags into the stored record, checks the result for the chosen mode and sends a
// PUT. Each row pairs a stored record with flags and expects either the exact body or a usage
// error.
TEST_F(TracingCmd, SetChecksAndBodiesByFlagAndMode) {
    dir.write("headers.txt", "Authorization: Bearer t\n");
    // The bare CR sits inside the line and is not part of a CRLF ending, so it stays in the value
    // and has to be refused there.
    dir.write("bad.txt", "X-Key: a\rb\n");
    const std::string headers = dir.file("headers.txt");
    const std::string badHeaders = dir.file("bad.txt");
    const std::string managed = R"({"region_id":"r1","mode":"managed"})";
    // Both Tempo values are stored here, so a row can change one by flag and see the other filled
    // in from the record.
    const std::string reuse = R"({"region_id":"r1","mode":"reuse","tempo_url":"http://t:3200","tempo_otlp_endpoint":"t:4317"})";
    const std::string external = R"({"region_id":"r1","mode":"external","export_endpoint":"https://o"})";
    struct Case {
        const char* name;
        std::string now;
        std::vector<std::string> flags;
        // Also decides how errOrBody is read: 0 makes it the JSON body, 2 the error text without
        // its "Error: " prefix.
        int code;
        std::string errOrBody;  // the usage error, or the body sent
    };
    // A flag counts as given even when its value is empty or zero: --tempo-url "" is refused in
    // mode off, an emptied endpoint is not refilled from the record, and a sample rate of 0 is
    // sent. Mode managed refuses new export headers but accepts clearing them, sent as an empty
    // object. Mode external drops --tempo-url without an error, so "x" does not show up in the
    // body.
    const Case cases[] = {
        {"headers flags exclude each other", managed, {"--export-headers", headers, "--clear-export-headers"}, 2,
         "--export-headers and --clear-export-headers exclude each other"},
        {"unknown mode", managed, {"--mode", "Managed"}, 2, "--mode must be managed, reuse, external or off"},
        {"nothing given keeps the mode", managed, {}, 0, R"({"mode":"managed"})"},
        {"sample rate 0 and retention 720", managed, {"--sample-rate", "0", "--retention-hours", "720"}, 0,
         R"({"mode":"managed","knative_sample_rate":0,"retention_hours":720})"},
        {"sample rate above 1", managed, {"--sample-rate", "1.01"}, 2, "--sample-rate must be between 0 and 1"},
        {"retention 0", managed, {"--retention-hours", "0"}, 2, "--retention-hours must be between 1 and 720"},
        {"retention 721", managed, {"--retention-hours", "721"}, 2, "--retention-hours must be between 1 and 720"},
        {"install", managed, {"--install"}, 0, R"({"mode":"managed","install":true})"},
        {"tempo flag in mode off", managed, {"--mode", "off", "--tempo-url", ""}, 2,
         "--tempo-url does not apply to mode off"},
        {"headers in mode managed", managed, {"--export-headers", headers}, 2,
         "--export-headers does not apply to mode managed"},
        {"clearing headers in mode managed", managed, {"--clear-export-headers"}, 0,
         R"({"mode":"managed","export_headers":{}})"},
        {"reuse takes the endpoint from the record", reuse, {"--tempo-url", "http://u:3200"}, 0,
         R"({"mode":"reuse","tempo_url":"http://u:3200","tempo_otlp_endpoint":"t:4317"})"},
        {"reuse with the endpoint emptied", reuse, {"--tempo-otlp-endpoint", ""}, 2,
         "--mode reuse needs --tempo-url and --tempo-otlp-endpoint"},
        {"reuse from managed without URLs", managed, {"--mode", "reuse"}, 2,
         "--mode reuse needs --tempo-url and --tempo-otlp-endpoint"},
        {"headers in mode reuse", reuse, {"--export-headers", headers}, 2, "--export-headers applies to mode external"},
        {"external ignores tempo flags", external, {"--tempo-url", "x", "--export-headers", headers}, 0,
         R"({"mode":"external","export_endpoint":"https://o","export_headers":{"Authorization":"Bearer t"}})"},
        {"external without an endpoint", managed, {"--mode", "external"}, 2, "--mode external needs --export-endpoint"},
        {"a header value with a control character", external, {"--export-headers", badHeaders}, 2,
         "--export-headers: header X-Key: the value holds a control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        current(c.now);
        // The request log grows over the whole loop, so a refused row is checked against the count
        // from before its run, not against zero.
        int puts = api.Count("PUT", kPath);
        t.clear();
        std::vector<std::string> args{"regions", "tracing", "set", "eu-1"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // A fatal check, because after an unexpected exit code api.Last() could be some other
        // request and the body comparison would mislead.
        ASSERT_EQ(t.run(args), c.code) << t.errText();
        if (c.code == 0) {
            // Both sides are parsed so that key order and spacing do not matter. Using Last() also
            // requires the PUT to be the final request of the command.
            EXPECT_EQ(nlohmann::json::parse(api.Last().Body), nlohmann::json::parse(c.errOrBody));
        } else {
            EXPECT_EQ(t.errText(), "Error: " + c.errOrBody + "\n");
            // Only PUTs are compared: rules that depend on the stored record, such as the URLs
            // needed by mode reuse, can be decided only after a read.
            EXPECT_EQ(api.Count("PUT", kPath), puts);
        }
    }
    // The first check comes before the region is resolved.
    api.Reset();
    t.clear();
    // No region is named and the two flags conflict. Exit 2 with an empty request log shows that
    // the conflict is found without asking the server.
    EXPECT_EQ(t.run({"regions", "tracing", "set", "--export-headers", "-", "--clear-export-headers"}), 2);
    EXPECT_EQ(api.Requests().size(), 0u);
}

TEST_F(TracingCmd, ViewAndSavedLine) {
    // An empty status prints as "-" but keeps its message in brackets. A false accepts_spans gives
    // an empty cell, and the missing install state gives "-".
    current(R"({"region_id":"r1","mode":"external","status":"","status_message":"collector down",
        "export_endpoint":"https://otlp.example.com","knative_sample_rate":0.1,"retention_hours":168,
        "queryable":true,"accepts_spans":false})");
    EXPECT_EQ(t.run({"regions", "tracing"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Region:                eu-1\n"
              "Mode:                  external\n"
              "Status:                - (collector down)\n"
              "Export endpoint:       https://otlp.example.com\n"
              "Export headers:        - (values write-only)\n"
              "Knative sample rate:   0.1\n"
              "Retention:             168h\n"
              "Installed:             -\n"
              "Queryable:             yes\n"
              "Accepts spans:         \n");

    // This record has no OTLP endpoint, so the flag supplies the second value mode reuse needs,
    // while tempo_url comes from the record.
    current(R"({"region_id":"r1","mode":"reuse","status":"error","status_message":"no tempo",
        "tempo_url":"http://t:3200","tempo_org_id":"acme","export_header_names":["A"]})");
    // Leaves out the tempo_org_id and export_header_names of the stored record. The rows expected
    // below follow this reply, so the view after saving shows what the server returned.
    api.On("PUT", kPath, Reply::json(200, R"({"data":{"region_id":"r1","mode":"reuse","status":"error",
        "status_message":"no tempo","tempo_url":"http://t:3200","tempo_otlp_endpoint":"t:4317"}})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "tracing", "set", "--tempo-otlp-endpoint", "t:4317"}), 0) << t.errText();
    // The confirmation goes to the error stream, which leaves standard output with the view alone.
    EXPECT_EQ(t.errText(), "Saved the tracing configuration of eu-1.\n");
    EXPECT_EQ(t.outText(),
              "Region:                eu-1\n"
              "Mode:                  reuse\n"
              "Status:                error (no tempo)\n"
              "Tempo:                 http://t:3200\n"
              "Tempo OTLP endpoint:   t:4317\n"
              "Installed:             -\n"
              "Queryable:             \n"
              "Accepts spans:         \n");
}

TEST_F(TracingCmd, RemoveAsksAndReports) {
    api.On("DELETE", kPath, Reply::json(200, "{}"));
    // Without a terminal there is nobody to ask, so a missing --yes is a usage error, and the
    // count below confirms that no DELETE went out.
    EXPECT_EQ(t.run({"regions", "tracing", "rm", "eu-1"}), 2);
    EXPECT_EQ(t.errText(),
              "Error: Remove the tracing backend of eu-1 (stored traces are deleted with Zelk's Tempo): pass --yes "
              "to confirm in a non-interactive session\n");
    EXPECT_EQ(api.Count("DELETE", kPath), 0);

    t.clear();
    // The server answers with an empty object, so both the message and the region name in the JSON
    // come from the command itself.
    EXPECT_EQ(t.run({"regions", "tracing", "uninstall", "eu-1", "-y", "-o", "json"}), 0);
    EXPECT_EQ(t.errText(), "Tracing removal started.\n");
    EXPECT_EQ(nlohmann::json::parse(t.outText()),
              nlohmann::json::parse(R"({"message":"Tracing removal started.","region":"eu-1"})"));
    t.clear();
    EXPECT_EQ(t.run({"regions", "tracing", "rm", "eu-1", "-y"}), 0);
    // In the plain form the message stays on the error stream and standard output is empty.
    EXPECT_EQ(t.outText(), "");
    EXPECT_EQ(t.run({"regions", "tracing", "rm"}), 2);
}
