// zelk audit: filters to query keys, the listing and event views, the streamed export into a
// file or standard output, and the retention settings.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/command_test.hpp"
#include "util/fileio.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Adds a view of the test folder to the logged-in fixture, so that export tests can prove no
// partial or temporary file stays behind.
class AuditTest : public test::LoggedInTest {
protected:
    // The files of the test folder other than the config file.
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(test::fsPath(dir.path())))
            if (e.path().filename() != "config.yaml") out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TEST_F(AuditTest, FiltersBecomeQueryKeys) {
    // One empty answer serves all the cases, because only the query that was sent matters here.
    api.On("GET", "/audit-events", Reply::json(200, R"({"data":[],"meta":{"total":0}})"));
    api.On("GET", "/projects/01HZX0000000000000000000AB",
           Reply::json(200, R"({"data":{"id":"01HZX0000000000000000000AB","name":"shop"}})"));
    using Q = std::multimap<std::string, std::string>;
    // Each case pairs a command line with the full set of query keys. A plain "audit" lists like
    // "audit ls" and sends the default per_page of 25. Dates become UTC times: 2026-10-01 starts
    // at 00:00:00Z, and 12:00 at +02:00 becomes 10:00:00Z.
    struct Case {
        std::vector<std::string> args;
        Q query;
    } cases[] = {
        {{"audit"}, {{"per_page", "25"}}},
        {{"audit", "ls", "--limit", "100", "--actor", "Ada Lovelace", "--action", "project.create,project.delete",
          "--result", "denied", "--query", "1.2.3.4", "--request-id", "r1", "--tenant", "platform"},
         {{"per_page", "100"}, {"actor", "Ada Lovelace"}, {"action", "project.create,project.delete"},
          {"result", "denied"}, {"q", "1.2.3.4"}, {"request_id", "r1"}, {"tenant_id", "platform"}}},
        {{"audit", "ls", "--target-type", "role", "--target-id", "7", "--since", "2026-10-01", "--until",
          "2026-10-02T12:00:00+02:00"},
         {{"per_page", "25"}, {"target_type", "role"}, {"target_id", "7"}, {"from", "2026-10-01T00:00:00Z"},
          {"to", "2026-10-02T10:00:00Z"}}},
        // --this-project sets the target but keeps --target.
        {{"audit", "ls", "--this-project", "--project", "01HZX0000000000000000000AB", "--target", "web"},
         {{"per_page", "25"}, {"target_type", "project"}, {"target_id", "01HZX0000000000000000000AB"},
          {"target", "web"}}},
    };
    for (const auto& c : cases) {
        test::TestApp a;
        ASSERT_EQ(a.run(c.args), 0) << a.errText();
        // Requests pile up over the loop, so the last one belongs to this case. Comparing whole
        // maps also fails on a key that should not have been sent.
        auto got = api.Requests("GET", "/audit-events").back().Query;
        EXPECT_EQ(got, c.query) << c.args.back();
    }
}

TEST_F(AuditTest, BadFlagsAreRefusedBeforeAnyRequest) {
    // Two rows carry two mistakes each and fix the order of the checks: --limit 101 is reported
    // before the result "nope", and the format yaml before the time "bad". The result "Denied"
    // shows that values are case-sensitive, and "0d" that a zero duration is refused.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"audit", "ls", "--limit", "0"}, "--limit must be between 1 and 100 (zelk audit export writes more)"},
        {{"audit", "ls", "--limit", "101", "--result", "nope"},
         "--limit must be between 1 and 100 (zelk audit export writes more)"},
        {{"audit", "ls", "--result", "Denied"}, "--result must be success, denied or failure"},
        {{"audit", "ls", "--since", "0d"},
         "--since \"0d\" is neither a time (2026-10-01T12:00:00Z, 2026-10-01) nor a duration (24h, 7d)"},
        {{"audit", "ls", "--this-project", "--target-id", "x"},
         "--this-project sets the target; leave out --target-type and --target-id"},
        {{"audit", "ls", "--this-project"},
         "no project given: pass --project, set ZELK_PROJECT or run in a directory with zelk.yaml"},
        {{"audit", "export", "--format", "yaml", "--since", "bad"}, "--format must be csv or json"},
        {{"audit", "settings", "set"}, "give --retention-days (0 keeps events forever)"},
        {{"audit", "settings", "set", "--retention-days", "-1"}, "--retention-days must be 0 (forever) or more"},
    };
    for (const auto& c : cases) {
        test::TestApp a;
        // Exit code 2 marks a usage error, and the message has to match in full, up to its line
        // end.
        EXPECT_EQ(a.run(c.args), 2) << c.err;
        EXPECT_EQ(a.errText(), "Error: " + c.err + "\n");
    }
    test::TestApp bare;
    // The bare command lists events but doesn't take the filters of "audit ls", so --since is
    // unknown to it.
    EXPECT_EQ(bare.run({"audit", "--since", "7d"}), 2);
    EXPECT_NE(bare.errText().find("unknown flag: --since"), std::string::npos) << bare.errText();
    // Checked once at the end, this covers the loop and the bare command: none of them reached the
    // API.
    EXPECT_TRUE(api.Requests().empty());
}

TEST_F(AuditTest, ListingShowsActorsTargetsAndTheNote) {
    api.On("GET", "/audit-events", Reply::json(200, R"({"data":[
        {"id":"e1","occurred_at":"2026-10-01T12:00:00Z","actor":{"type":"user","id":5,"name":"Ada","email":"ada@x.io"},
         "action":"project.update","result":"success","target":{"type":"project","id":"p1","name":"shop"}},
        {"id":"e2","occurred_at":"t2","actor":{"type":"service","email":"ci@x.io"},"action":"deploy","result":"denied",
         "target":{"type":"binding","id":"b7"}},
        {"id":"e3","occurred_at":"t3","actor":{"type":"system"},"action":"cleanup","result":"success",
         "target":{"type":"tenant"}},
        {"id":"e4","occurred_at":"t4","actor":{"id":"u9"},"action":"login","result":"failure"}],
        "meta":{"current_page":1,"last_page":40,"per_page":25,"total":1000,"can_export":true,"scope":"tenant"}})"));
    EXPECT_EQ(t.run({"audit", "ls"}), 0) << t.errText();
    // The closing note appears because 4 rows were printed while meta reports a total of 1000.
    EXPECT_EQ(t.outText(),
              "TIME                   ACTOR               ACTION           RESULT    TARGET         ID\n"
              "2026-10-01T12:00:00Z   Ada                 project.update   success   project shop   e1\n"
              "t2                     ci@x.io (service)   deploy           denied    binding b7     e2\n"
              "t3                     system              cleanup          success   tenant         e3\n"
              "t4                     u9                  login            failure   -              e4\n"
              "4 of 1000 events; narrow the filters or use `zelk audit export`.\n");

    // A new TestApp per run keeps the captured output of one command apart from that of the next.
    test::TestApp j;
    EXPECT_EQ(j.run({"audit", "ls", "-o", "json"}), 0);
    Json doc = Json::parse(j.outText());
    EXPECT_EQ(doc["events"].size(), 4u);
    // The JSON form is rearranged: the paging numbers sit under "page", while can_export and scope
    // move to the top level.
    EXPECT_EQ(doc["page"]["total"], 1000);
    EXPECT_EQ(doc["can_export"], true);
    EXPECT_EQ(doc["scope"], "tenant");

    // An answer without events prints an empty list, and a full page adds no note.
    api.On("GET", "/audit-events", Reply::json(200, R"({"meta":{"can_export":"odd"}})"));
    // The answer has no data key and a string where can_export should be a boolean; the listing
    // must still succeed.
    test::TestApp e;
    EXPECT_EQ(e.run({"audit", "ls", "-o", "json"}), 0) << e.errText();
    EXPECT_EQ(Json::parse(e.outText())["events"], Json::array());
    test::TestApp tbl;
    EXPECT_EQ(tbl.run({"audit"}), 0);
    // Without a total in meta there is nothing to compare the row count with, so only the header
    // is printed.
    EXPECT_EQ(tbl.outText(), "TIME   ACTOR   ACTION   RESULT   TARGET   ID\n");
}

TEST_F(AuditTest, EventView) {
    // The slash in the id is sent as %2F, which keeps e/1 a single path segment; unescaped, the
    // request would miss this route.
    api.On("GET", "/audit-events/e%2F1", Reply::json(200, R"({"data":{"id":"e/1","occurred_at":"2026-10-01T12:00:00Z",
        "actor":{"type":"user","name":"Ada","auth_method":"sso","impersonator":{"id":1,"name":""}},
        "action":"secret.update","result":"success","target":{"type":"secret","name":"DB_URL"},
        "http_method":"PUT","route":"/api/projects/{project}/secrets","status_code":200,
        "ip_address":"10.0.0.1","request_id":"r-1","metadata":  {"keys": ["DB_URL"]} }})"));
    EXPECT_EQ(t.run({"audit", "get", "e/1"}), 0) << t.errText();
    // Values line up three spaces after the longest label: "Impersonator:" has 13 characters, so
    // they start after 16. The metadata is printed again as compact JSON, without the spaces of
    // the answer.
    EXPECT_EQ(t.outText(),
              "ID:             e/1\n"
              "Time:           2026-10-01T12:00:00Z\n"
              "Actor:          Ada\n"
              "Auth:           sso\n"
              "Impersonator:   \n"
              "Action:         secret.update\n"
              "Result:         success\n"
              "Target:         secret DB_URL\n"
              "Request:        PUT /api/projects/{project}/secrets → 200\n"
              "IP address:     10.0.0.1\n"
              "Request id:     r-1\n"
              "Metadata:       {\"keys\":[\"DB_URL\"]}\n");

    // An empty object, null and an empty array all count as no metadata, and the row is left out.
    for (const char* meta : {"{}", "null", "[]"}) {
        api.On("GET", "/audit-events/e2", Reply::json(200, std::string(R"({"data":{"id":"e2","actor":{"type":"user"},
            "action":"a","result":"success","metadata":)") + meta + "}}"));
        test::TestApp a;
        EXPECT_EQ(a.run({"audit", "get", "e2"}), 0);
        EXPECT_EQ(a.outText().find("Metadata"), std::string::npos) << meta;
        // Only short labels remain here, so the value column moves left: "Target:" has 7
        // characters and is followed by three spaces.
        EXPECT_NE(a.outText().find("Target:   -"), std::string::npos) << a.outText();
    }
    api.On("GET", "/audit-events/none", Reply::json(404, R"({"message":"Not found"})"));
    test::TestApp nf;
    // A 404 from the API becomes exit code 4.
    EXPECT_EQ(nf.run({"audit", "get", "none"}), 4);
}

TEST_F(AuditTest, ExportStreamsTheBodyUnchanged) {
    // The length 47 is given by hand and comes back in the "Exported 47 bytes" report below, so a
    // change to the text has to update both. The byte 0xff is not valid UTF-8 and would show up
    // any conversion of the body as text.
    const std::string body = std::string("id,actor,action\r\n1,\"Ada, L\",project.update\n\xff\x00end", 47);
    api.On("GET", "/audit-events/export", Reply::text(200, body, "text/csv"));

    // To standard output: the bytes alone, no report.
    EXPECT_EQ(t.run({"audit", "export", "--file", "-", "--action", "a,b", "--since", "2026-10-01"}), 0)
        << t.errText();
    // Standard output may be piped onward, so it has to equal the body exactly, with no added line
    // end.
    EXPECT_EQ(t.outText(), body);
    EXPECT_EQ(t.errText(), "");
    // Keeps the first export's request, as Last() moves on with the next run.
    auto r = api.Last();
    EXPECT_EQ(r.Header("Accept"), "text/csv, application/json");
    // The format csv is sent even though the command line didn't name one.
    EXPECT_EQ(r.Query, (std::multimap<std::string, std::string>{
                           {"action", "a,b"}, {"from", "2026-10-01T00:00:00Z"}, {"format", "csv"}}));

    // To a file: replaced whole, readable by the owner alone, reported on standard error.
    std::string path = dir.file("audit.csv");
    // Old content is put there first, so the run has to replace a file and not just create one.
    dir.write("audit.csv", "old");
    test::TestApp a;
    EXPECT_EQ(a.run({"audit", "export", "--format", "json", "--file", path}), 0) << a.errText();
    EXPECT_EQ(util::readFile(path), body);
    EXPECT_EQ(a.outText(), "");
    EXPECT_EQ(a.errText(), "Exported 47 bytes (json) to " + path + ".\n");
    // The format only changes the query and the report; the body is written as received, whatever
    // its type.
    EXPECT_EQ(api.Last().Params("format"), std::vector<std::string>{"json"});
    // The check runs only where a POSIX mode is available. The mask 0777 leaves the permission
    // bits, and 0600 is read and write for the owner.
    if (auto mode = platform::posixMode(path)) {
        EXPECT_EQ(*mode & 0777, 0600u);
    }
    // Nothing but the target remains, so any helper file used while writing has to be gone by now.
    EXPECT_EQ(files(), std::vector<std::string>{"audit.csv"});

    test::TestApp q;
    EXPECT_EQ(q.run({"audit", "export", "--file", path, "--quiet"}), 0);
    // --quiet drops the report, though the export itself still succeeds.
    EXPECT_EQ(q.errText(), "");
}

TEST_F(AuditTest, FailedExportKeepsTheEarlierFile) {
    std::string path = dir.file("audit.csv");
    // The two replies fail at different moments: the 403 gives no export at all, while the other
    // delivers some CSV before it is cut. Writing straight to the target would pass the first and
    // lose the earlier file on the second.
    const Reply failures[] = {
        Reply::json(403, R"({"message":"Forbidden"})"),
        Reply::pieces({{"id,actor\n1,ada\n"}}, "text/csv").cut(),
    };
    for (const auto& reply : failures) {
        // Each round starts from the same file, so a loss in one round can't hide in the next.
        dir.write("audit.csv", "earlier");
        api.On("GET", "/audit-events/export", reply);
        test::TestApp a;
        EXPECT_NE(a.run({"audit", "export", "--file", path}), 0);
        EXPECT_EQ(util::readFile(path), "earlier");
        EXPECT_EQ(files(), std::vector<std::string>{"audit.csv"});
        // The success report must not appear for a download that broke off halfway.
        EXPECT_EQ(a.errText().find("Exported"), std::string::npos) << a.errText();
    }
    // No earlier file: none is left behind.
    std::filesystem::remove(test::fsPath(path));
    api.On("GET", "/audit-events/export", Reply::json(403, R"({"message":"Forbidden"})"));
    test::TestApp a;
    EXPECT_NE(a.run({"audit", "export", "--file", path}), 0);
    // files() leaves out config.yaml, so empty means that the failed export created nothing.
    EXPECT_TRUE(files().empty());
}

TEST_F(AuditTest, Settings) {
    // The settings come without a data wrapper, unlike the events. Zero days means no limit:
    // max_days 0 is printed as "forever", while 365 is printed as "365 days".
    api.On("GET", "/audit-settings",
           Reply::json(200, R"({"retention_days":365,"max_days":0,"forward_enabled":true,"can_update":false})"));
    EXPECT_EQ(t.run({"audit", "settings"}), 0) << t.errText();
    EXPECT_EQ(t.outText(),
              "Retention:                       365 days\n"
              "Longest retention:               forever\n"
              "Forwarded to an external sink:   yes\n"
              "You can change it:               no\n");

    api.On("PUT", "/audit-settings",
           Reply::json(200, R"({"retention_days":0,"max_days":730,"forward_enabled":false,"can_update":true})"));
    test::TestApp s;
    EXPECT_EQ(s.run({"audit", "settings", "set", "--retention-days", "0", "-o", "json"}), 0) << s.errText();
    // Zero is a real value and has to be sent; only a missing --retention-days is refused.
    EXPECT_EQ(api.Last().Body, R"({"retention_days":0})");
    // The confirmation goes to standard error, so standard output holds nothing but the JSON
    // parsed below.
    EXPECT_EQ(s.errText(), "Audit events are kept forever.\n");
    EXPECT_EQ(Json::parse(s.outText()),
              Json::parse(R"({"retention_days":0,"max_days":730,"forward_enabled":false,"can_update":true})"));
}
