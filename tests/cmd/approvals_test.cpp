// zelk approvals: the inbox and the decisions, with and without a project.
#include <gtest/gtest.h>

#include "cmd/environments/environments_fixture.hpp"
#include "support/command_test.hpp"
#include "support/fake_api.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::EnvGuard;
using test::EnvironmentsTest;
using test::Reply;

TEST_F(EnvironmentsTest, ApprovalsThroughTheInbox) {
    // With the variable unset and --dir at an empty folder no project is known, so the commands
    // have to work from the inbox across projects.
    EnvGuard noProject{"ZELK_PROJECT", nullptr};
    test::TempDir cwd;
    // The second row leaves fields out on purpose: without a project object the id p8 is shown, a
    // missing version and a blank requester become "-", and a missing can_approve leaves its
    // column empty.
    api.On("GET", "/environment-promotions",
           Reply::json(200, R"({"data":[{"id":"pr1","project_id":"p7","project":{"id":"p7","name":"shop"},
               "source":"staging","target":"production","version":{"id":"v3","number":3,"label":"v3"},
               "status":"pending_approval","requested_by":"ana","can_approve":true},
               {"id":"pr2","project_id":"p8","source":"dev","target":"qa","status":"pending_approval","requested_by":" "}]})"));
    test::TestApp ls;
    EXPECT_EQ(ls.run({"approvals", "--dir", cwd.path()}), 0) << ls.errText();
    EXPECT_EQ(ls.outText(),
              "ID    PROJECT   PROMOTION              VERSION   STATUS             REQUESTED BY   YOU MAY APPROVE\n"
              "pr1   shop      staging \u2192 production   v3        pending_approval   ana            yes\n"
              "pr2   p8        dev \u2192 qa               -         pending_approval   -              \n");

    // Only the path under p7 is answered, so the approval succeeds only if the project id was
    // taken from the inbox row of pr1.
    api.On("POST", "/projects/p7/promotions/pr1/approve",
           Reply::json(200, R"({"data":{"id":"pr1","project_id":"p7","source":"staging","target":"production",
               "version":{"id":"v3","number":3,"label":"v3"},"status":"approved","status_message":"deploying"}})"));
    test::TestApp ap;
    EXPECT_EQ(ap.run({"approvals", "approve", "pr1", "--wait", "--comment", "ok", "--dir", cwd.path()}), 0)
        << ap.errText();
    // The lookup by id asks for all statuses, not just for promotions that still wait.
    EXPECT_EQ(api.Requests("GET", "/environment-promotions").back().RawQuery, "status=all");
    EXPECT_EQ(api.Last().Body, R"({"comment":"ok"})");
    EXPECT_EQ(ap.outText(), "Promotion pr1 of v3 to production: approved: deploying\n");

    test::TestApp none;
    // An id that no inbox row carries ends with exit code 4, and the message quotes it as typed.
    EXPECT_EQ(none.run({"approvals", "cancel", "nope", "--dir", cwd.path()}), 4);
    EXPECT_EQ(none.errText(), "Error: promotion \"nope\" not found\n");

    // With a project the decision goes straight to it.
    api.On("POST", "/projects/p1/promotions/pr1/reject", Reply::json(200, R"({"data":{"id":"pr1","status":"rejected"}})"));
    // The count is taken before the run so that the comparison afterwards proves the inbox was not
    // read again.
    const int before = api.Count("GET", "/environment-promotions");
    test::TestApp rej;
    // Here shop resolves to p1, although the inbox row of pr1 names p7 under the same name; the
    // given project decides.
    EXPECT_EQ(rej.run({"approvals", "reject", "pr1", "-p", "shop"}), 0) << rej.errText();
    EXPECT_EQ(api.Count("GET", "/environment-promotions"), before);
    // Without --comment the body is an empty object, not an empty comment.
    EXPECT_EQ(api.Last().Body, "{}");

    // This answer replaces the earlier inbox. JSON output stays a bare empty array, while the
    // table keeps its header and adds a sentence.
    api.On("GET", "/environment-promotions", Reply::json(200, R"({"data":[]})"));
    test::TestApp empty;
    EXPECT_EQ(empty.run({"approvals", "ls", "-o", "json"}), 0);
    EXPECT_EQ(empty.outText(), "[]\n");
    test::TestApp emptyTable;
    EXPECT_EQ(emptyTable.run({"approvals", "ls", "--status", "all"}), 0);
    EXPECT_EQ(emptyTable.outText(), "ID   PROJECT   PROMOTION   VERSION   STATUS   REQUESTED BY   YOU MAY APPROVE\n"
                                    "Nothing waits for approval.\n");
}
