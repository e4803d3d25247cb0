// zelk org: the group's help, the transfer list, one transfer with its views, cancellation and
// the history an import kept.
#include <gtest/gtest.h>

#include "cmd/org/org.hpp"
#include "output/printer.hpp"
#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

class OrgTest : public test::LoggedInTest {};

std::string render(const std::function<void(output::TableWriter&)>& fill) {
    output::TableWriter t;
    fill(t);
    std::ostringstream out;
    t.Render(out);
    return out.str();
}

api::OrgTransfer transfer(const std::string& json) { return Json::parse(json).get<api::OrgTransfer>(); }

}  // namespace

TEST_F(OrgTest, GroupListAndShow) {
    EXPECT_EQ(t.run({"org"}), 0);
    EXPECT_NE(t.outText().find("docs/org-export.md"), std::string::npos);

    api.On("GET", "/org-transfers", Reply::json(200, R"({"data":[]})"));
    test::TestApp empty;
    EXPECT_EQ(empty.run({"org", "transfers"}), 0);
    EXPECT_EQ(empty.outText(), "ID   KIND   STATUS   PROGRESS   PACKAGE   SIZE   CREATED\nNo exports or imports yet.\n");
    test::TestApp emptyJSON;
    EXPECT_EQ(emptyJSON.run({"org", "transfers", "-o", "json"}), 0);
    EXPECT_EQ(emptyJSON.outText(), "[]\n");

    api.On("GET", "/org-transfers", Reply::json(200, R"({"data":[
        {"id":"e1","kind":"export","status":"running","phase":"code","progress":40,"created_at":"2026-10-01"},
        {"id":"i1","kind":"import","status":"completed","progress":100,"package":{"filename":"a.pkg","size_bytes":2048}}]})"));
    test::TestApp list;
    EXPECT_EQ(list.run({"org", "transfers"}), 0);
    EXPECT_EQ(list.outText(),
              "ID   KIND     STATUS           PROGRESS   PACKAGE   SIZE      CREATED\n"
              "e1   export   running (code)   40%        -         -         2026-10-01\n"
              "i1   import   completed        100%       a.pkg     2.0 KiB   -\n");

    api.On("GET", "/org-transfers/i1", Reply::json(200, R"({"data":{"id":"i1","kind":"import","status":"planned",
        "progress":100,"plan":{"manual_steps":[{"message":"dns"}],"projects":[],"bindings":[],"regions":[]},
        "report":{"counts":{"created":0}},"created_by":{"id":7,"name":"Ada"}}})"));
    test::TestApp show;
    EXPECT_EQ(show.run({"org", "transfer", "i1"}), 0);
    EXPECT_EQ(show.outText(),
              "ID:           i1\nKind:         import\nStatus:       planned\nProgress:     100%\n"
              "Started by:   Ada\nCreated:      -\nTO DO: dns\nResult: 0 created\n");

    api.On("GET", "/org-transfers/nope", Reply::json(404, R"({"message":"gone"})"));
    test::TestApp missing;
    EXPECT_EQ(missing.run({"org", "transfer", "nope"}), 4);
    EXPECT_EQ(missing.errText(), "Error: transfer \"nope\" not found\n");
}

TEST_F(OrgTest, CancelAndHistory) {
    api.On("DELETE", "/org-transfers/e1", Reply::json(204, ""));
    test::TestApp refused;
    EXPECT_EQ(refused.run({"org", "transfer", "cancel", "e1"}), 2);
    EXPECT_EQ(refused.errText(),
              "Error: Cancel transfer e1 and remove its files: pass --yes to confirm in a non-interactive session\n");
    test::TestApp json;
    EXPECT_EQ(json.run({"org", "transfer", "rm", "e1", "--yes", "-o", "json"}), 0);
    EXPECT_EQ(json.outText(), "{\n  \"cancelled\": \"e1\"\n}\n");
    test::TestApp table;
    EXPECT_EQ(table.run({"org", "transfer", "cancel", "e1", "-y"}), 0);
    EXPECT_EQ(table.outText(), "");
    EXPECT_EQ(table.errText(), "Cancelled transfer e1.\n");
    EXPECT_EQ(api.Count("DELETE", "/org-transfers/e1"), 2);

    test::TestApp kind;
    EXPECT_EQ(kind.run({"org", "transfer", "history", "i1", "--kind", "Usage"}), 2);
    EXPECT_EQ(kind.errText(), "Error: --kind is usage or bill\n");

    api.On("GET", "/org-transfers/i1/history", Reply::json(200, R"({"data":[
        {"id":"h1","kind":"bill","source_table":"bills","period_date":"2026-09","subject":"Sept","data":{}}],
        "meta":{"total":12}})"));
    test::TestApp h;
    EXPECT_EQ(h.run({"org", "transfer", "history", "i1", "--page", "0", "--per-page", "0"}), 0);
    EXPECT_EQ(api.Last().RawQuery, "");
    EXPECT_EQ(h.outText(),
              "KIND   SOURCE   DATE      SUBJECT   PROJECT\nbill   bills    2026-09   Sept      -\n"
              "1 of 12 record(s); -o json shows each record's data.\n");
}

TEST(OrgViews, TransferTableAndReports) {
    EXPECT_EQ(cmd::statusText(transfer(R"({"status":"completed","phase":"x"})")), "completed");
    EXPECT_EQ(cmd::statusText(transfer(R"({"status":"applying","phase":"x"})")), "applying (x)");

    EXPECT_EQ(render([](auto& t) {
                  cmd::transferTable(t, transfer(R"({"id":"e1","kind":"export","status":"completed","progress":100,
                      "message":"done","destination":{"type":"s3","bucket":"b","endpoint":"https://s3"},
                      "package":{"filename":"a.pkg","size_bytes":1536,"sha256":"ab","schema_version":2,
                        "source":{"organization":"Acme"}},"expires_at":"soon"})"));
              }),
              "ID:            e1\nKind:          export\nStatus:        completed\nProgress:      100%\n"
              "Message:       done\nDestination:   s3://b/ (https://s3)\nPackage:       a.pkg\nSize:          1.5 KiB\n"
              "SHA-256:       ab\nFormat:        schema 2, Zelk -\nSource:        Acme (-)\nCreated:       -\n"
              "Expires:       soon\n");
    EXPECT_EQ(render([](auto& t) {
                  cmd::transferTable(t, transfer(R"({"id":"i1","kind":"import","status":"fetching","progress":5,
                      "source":{"type":"binding","binding_name":"bk","key":"k"},
                      "upload":{"size_bytes":2048,"uploaded_bytes":1024}})"));
              }),
              "ID:         i1\nKind:       import\nStatus:     fetching\nProgress:   5%\nSource:     binding bk (k)\n"
              "Read:       1.0 KiB / 2.0 KiB\nCreated:    -\n");

    EXPECT_TRUE(cmd::reportWarnings(transfer(R"({"id":"x"})")).empty());
    EXPECT_EQ(cmd::reportWarnings(transfer(R"({"report":{"warnings":["w"],
        "skipped":[{"section":"project","name":"p","message":"too big"}]}})")),
              (std::vector<std::string>{"w", "left out project p: too big"}));
    EXPECT_EQ(cmd::issueSummary({}), "-");
    auto issues = [](std::vector<std::string> levels) {
        std::vector<api::OrgPlanIssue> out;
        for (auto& l : levels) out.push_back({l, "", ""});
        return out;
    };
    EXPECT_EQ(cmd::issueSummary(issues({"warning", "error", "error", "odd"})), "2 error, 1 warning");
    EXPECT_EQ(cmd::issueSummary(issues({"odd"})), "");
}
