// The views of an organisation transfer: the status text, the key/value view, the warnings of a
// report and the summary of a plan's issues.
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/org/org.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

using namespace zelk;

namespace {

// Lets a view fill a fresh table and returns the rendered text, so a test can compare the
// alignment along with the values.
std::string render(const std::function<void(output::TableWriter&)>& fill) {
    output::TableWriter t;
    fill(t);
    std::ostringstream out;
    t.Render(out);
    return out.str();
}

// Builds a transfer from just the fields a case needs; the parser accepts JSON in which the others
// are missing.
api::OrgTransfer transfer(const std::string& json) { return Json::parse(json).get<api::OrgTransfer>(); }

}  // namespace

TEST(OrgViews, TransferTableAndReports) {
    // The phase is dropped once the transfer is completed, even if the server still sends one.
    EXPECT_EQ(cmd::statusText(transfer(R"({"status":"completed","phase":"x"})")), "completed");
    EXPECT_EQ(cmd::statusText(transfer(R"({"status":"applying","phase":"x"})")), "applying (x)");

    // An export with its optional rows filled in. The destination has no key, so the address ends
    // after the bucket's slash, 1536 bytes become 1.5 KiB, and the missing Zelk version is a dash.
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
    // An import read from a binding: the source row replaces the destination, and Read compares
    // the bytes fetched so far with the full size. Rows without data are left out, and the label
    // column narrows to fit.
    EXPECT_EQ(render([](auto& t) {
                  cmd::transferTable(t, transfer(R"({"id":"i1","kind":"import","status":"fetching","progress":5,
                      "source":{"type":"binding","binding_name":"bk","key":"k"},
                      "upload":{"size_bytes":2048,"uploaded_bytes":1024}})"));
              }),
              "ID:         i1\nKind:       import\nStatus:     fetching\nProgress:   5%\nSource:     binding bk (k)\n"
              "Read:       1.0 KiB / 2.0 KiB\nCreated:    -\n");

    // A transfer without a report gives no warnings instead of failing.
    EXPECT_TRUE(cmd::reportWarnings(transfer(R"({"id":"x"})")).empty());
    // The report's own warnings come first, followed by a sentence for each skipped item.
    EXPECT_EQ(cmd::reportWarnings(transfer(R"({"report":{"warnings":["w"],
        "skipped":[{"section":"project","name":"p","message":"too big"}]}})")),
              (std::vector<std::string>{"w", "left out project p: too big"}));
    EXPECT_EQ(cmd::issueSummary({}), "-");
    auto issues = [](std::vector<std::string> levels) {
        std::vector<api::OrgPlanIssue> out;
        for (auto& l : levels) out.push_back({l, "", ""});
        return out;
    };
    // Errors are listed before warnings whatever order the issues come in, and the unknown level
    // odd is not counted.
    EXPECT_EQ(cmd::issueSummary(issues({"warning", "error", "error", "odd"})), "2 error, 1 warning");
    EXPECT_EQ(cmd::issueSummary(issues({"odd"})), "");
}
