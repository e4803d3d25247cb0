// zelk org: the group's help, the transfer list and one transfer.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Adds nothing to the logged-in fixture; it gives these tests a suite name of their own.
class OrgTest : public test::LoggedInTest {};

}  // namespace

TEST_F(OrgTest, GroupListAndShow) {
    // The bare group command prints its help and counts as a success.
    EXPECT_EQ(t.run({"org"}), 0);
    EXPECT_NE(t.outText().find("docs/org-export.md"), std::string::npos);

    api.On("GET", "/org-transfers", Reply::json(200, R"({"data":[]})"));
    test::TestApp empty;
    // An empty list keeps the table header and adds a sentence for people, while the JSON format
    // below prints a plain empty array that scripts can parse.
    EXPECT_EQ(empty.run({"org", "transfers"}), 0);
    EXPECT_EQ(empty.outText(), "ID   KIND   STATUS   PROGRESS   PACKAGE   SIZE   CREATED\nNo exports or imports yet.\n");
    test::TestApp emptyJSON;
    EXPECT_EQ(emptyJSON.run({"org", "transfers", "-o", "json"}), 0);
    EXPECT_EQ(emptyJSON.outText(), "[]\n");

    // The first transfer has a phase but no package, the second a package but no date, so both
    // rows exercise the dash for a missing value. 2048 bytes are shown as 2.0 KiB.
    api.On("GET", "/org-transfers", Reply::json(200, R"({"data":[
        {"id":"e1","kind":"export","status":"running","phase":"code","progress":40,"created_at":"2026-10-01"},
        {"id":"i1","kind":"import","status":"completed","progress":100,"package":{"filename":"a.pkg","size_bytes":2048}}]})"));
    test::TestApp list;
    EXPECT_EQ(list.run({"org", "transfers"}), 0);
    EXPECT_EQ(list.outText(),
              "ID   KIND     STATUS           PROGRESS   PACKAGE   SIZE      CREATED\n"
              "e1   export   running (code)   40%        -         -         2026-10-01\n"
              "i1   import   completed        100%       a.pkg     2.0 KiB   -\n");

    // Carries both a plan and a report, since the view adds the manual steps and the result below
    // the key/value lines. The creator is shown by name, not by ID.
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
    // A 404 becomes exit code 4 with a message that names the ID asked for, in place of the
    // server's own text.
    EXPECT_EQ(missing.run({"org", "transfer", "nope"}), 4);
    EXPECT_EQ(missing.errText(), "Error: transfer \"nope\" not found\n");
}
