// zelk workflows usage against the fake API: the date checks, the organization's and a
// project's report.
#include <gtest/gtest.h>

#include "support/command_test.hpp"
#include "util/json.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Only p1 is known here, so a report row for another project has no name to show.
const char* kUsageProjects = R"({"data":[{"id":"p1","name":"shop","slug":"shop","service_type":"faas"}]})";

class WorkflowUsageTest : public test::LoggedInTest {
protected:
    void SetUp() override {
        proj.set("shop");
        api.On("GET", "/projects", Reply::json(200, kUsageProjects));
    }
};

}  // namespace

TEST_F(WorkflowUsageTest, Usage) {
    // A month out of range, a month without its leading zero and a plain word: the text must be a
    // real date in the full form.
    for (const char* bad : {"2026-13-01", "2026-1-01", "yesterday"}) {
        test::TestApp u;
        EXPECT_EQ(u.run({"workflows", "usage", "--from", bad}), 2) << bad;
        EXPECT_EQ(u.errText(), "Error: --from and --to are dates such as 2026-10-01\n");
    }
    // The current project set by the fixture does not narrow this report: without -p it covers the
    // organization, and --env staging is left out of the query.
    api.On("GET", "/workflow-usage", Reply::json(200, R"({"from":"2026-09-02","to":"2026-10-01",
        "totals":{"step_executions":0,"runs_started":0}})"));
    EXPECT_EQ(t.run({"workflows", "usage", "--from", "2026-09-02", "--env", "staging"}), 0) << t.errText();
    EXPECT_EQ(api.Last().RawQuery, "from=2026-09-02");
    EXPECT_EQ(t.outText(),
              "Period:            2026-09-02 to 2026-10-01\n"
              "Step executions:   0\n"
              "Runs started:      0\n"
              "No workflow usage in this period.\n");

    // With -p the project's own path is used and --env is sent. In the rows, p1 is shown as shop,
    // while p2 is not in the project list and keeps its id; a missing workflow name prints as a
    // dash and missing counts as 0. The two daily entries are only counted in the text view.
    api.On("GET", "/projects/p1/workflow-usage", Reply::json(200, R"({"from":"a","to":"b",
        "totals":{"step_executions":12,"runs_started":3},"daily":[{"date":"a"},{"date":"b"}],
        "by_workflow":[{"workflow_id":"w1","workflow":"ship","project_id":"p1","step_executions":12,"runs_started":3},
                       {"workflow_id":"w2","project_id":"p2"}]})"));
    test::TestApp p;
    EXPECT_EQ(p.run({"workflows", "usage", "-p", "shop", "--env", "staging"}), 0) << p.errText();
    EXPECT_EQ(api.Last().RawQuery, "environment=staging");
    EXPECT_EQ(p.outText(),
              "Period:            a to b\n"
              "Step executions:   12\n"
              "Runs started:      3\n"
              "\n"
              "WORKFLOW   PROJECT   STEP EXECUTIONS   RUNS STARTED\n"
              "ship       shop      12                3\n"
              "-          p2        0                 0\n"
              "2 days with usage; -o json lists them.\n");
}
