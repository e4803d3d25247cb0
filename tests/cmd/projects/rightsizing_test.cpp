// zelk projects rightsizing: which form the reference selects, the list cells, the project
// lines, the error mapping, and the apply and dismiss roads.
#include <gtest/gtest.h>

#include "cmd/observability_views/obs_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class RightsizingTest : public test::ObsTest {};

// extra is raw JSON text that goes in before the closing brace, so it must be empty or start with
// a comma. A key repeated there replaces the whole earlier value: passing "evidence" again drops
// window_days and the other default readings too.
std::string recommendation(const std::string& extra) {
    return R"({"id":"r1","project_id":"p1","status":"open","current":{"cpu_m":1000,"memory_mb":2048},
        "recommended":{"cpu_m":250,"memory_mb":512},"reasons":["memory_over_provisioned"],
        "evidence":{"window_days":14,"days":14,"sessions":3,"throttled_ratio":0},
        "freed":{"cpu_m":0,"memory_mb":0})" +
           extra + "}";
}

}  // namespace

// Each row tests other cells. Names fall back to the project id when empty (p2) or absent (p3,
// p4). Known reasons become words, and gpu_idle, which has none, is printed as it is. FREES leaves
// out a part that is zero and shows "-" when both are. MONTHLY accepts "12.5" as text, ignores the
// 99 of a project billed by use, and shows "-" when there is a currency but no amount.
TEST_F(RightsizingTest, ListCells) {
    const std::string list = R"({"data":[
        {"project_id":"p1","project":{"name":"shop"},"current":{"cpu_m":1000,"memory_mb":2048},
         "recommended":{"cpu_m":250,"memory_mb":512},"reasons":["memory_over_provisioned","gpu_idle"],
         "freed":{"cpu_m":0,"memory_mb":512},"savings":{"basis":"allocation","monthly":"12.5"}},
        {"project_id":"p2","project":{"name":""},"current":{"cpu_m":100,"memory_mb":256},
         "recommended":{"cpu_m":200,"memory_mb":512},"reasons":[],
         "freed":{"cpu_m":-100,"memory_mb":-256},"savings":{"basis":"usage","monthly":99}},
        {"project_id":"p3","current":{"cpu_m":500,"memory_mb":1024},"recommended":{"cpu_m":250,"memory_mb":1024},
         "reasons":["cpu_throttled"],"freed":{"cpu_m":250,"memory_mb":0},"savings":{"basis":"allocation","currency":"EUR"}},
        {"project_id":"p4","current":{"cpu_m":500,"memory_mb":1024},"recommended":{"cpu_m":500,"memory_mb":1024},
         "freed":{"cpu_m":0,"memory_mb":0},"savings":{"monthly":3,"currency":"EUR"}}],
        "summary":{"count":4,"monthly_savings":115.456,"currency":"EUR"}})";
    api.On("GET", "/rightsizing", Reply::json(200, list));
    // ZELK_PROJECT is set: it does not select one project's form.
    auto t = app();
    ASSERT_EQ(t->run({"projects", "rightsizing"}), 0) << t->errText();
    // Without a project argument nothing has to be resolved to an id, so the project list is not
    // requested.
    EXPECT_EQ(api.Count("GET", "/projects"), 0);
    // The total in the last line is the summary's 115.456 rounded to cents, not the sum of the
    // rows, whose amounts add up to 114.50.
    EXPECT_EQ(t->outText(),
              "PROJECT   NOW                RECOMMENDED       WHY                       FREES            MONTHLY\n"
              "shop      2048 MiB / 1000m   512 MiB / 250m    memory unused, gpu_idle   +512 MiB         12.50\n"
              "p2        256 MiB / 100m     512 MiB / 200m    -                         -256 MiB -100m   billed by use\n"
              "p3        1024 MiB / 500m    1024 MiB / 250m   CPU throttled             +250m            -\n"
              "p4        1024 MiB / 500m    1024 MiB / 500m   -                         -                3.00 EUR\n"
              "4 recommendation(s), about 115.46 EUR a month in all.\n");

    // Without rows and without a summary, the header stays and a hint takes the place of the
    // total.
    api.On("GET", "/rightsizing", Reply::json(200, R"({"data":[]})"));
    auto empty = app();
    ASSERT_EQ(empty->run({"projects", "rightsize"}), 0);
    EXPECT_EQ(empty->outText(),
              "PROJECT   NOW   RECOMMENDED   WHY   FREES   MONTHLY\n"
              "No open recommendation: the running projects are right-sized, or Zelk is still collecting their "
              "usage.\n");

    // A 404 whose body has no code means that the route itself is unknown, which is reported as an
    // API too old for this command.
    api.On("GET", "/rightsizing", Reply::json(404, R"({"message":"no route"})"));
    auto old = app();
    EXPECT_EQ(old->run({"projects", "rightsizing"}), 1);
    EXPECT_EQ(old->errText(), "Error: this Zelk API has no rightsizing recommendations (upgrade Zelk)\n");
}

TEST_F(RightsizingTest, ProjectLines) {
    struct Case {
        std::string answer, lines;
    };
    // The first case fills nearly every line: memory_max_mb arrives as text and 301.6 rounds to
    // 302, the absent memory percentile prints "-", and the ratio 0.125 becomes 12.5 %. "Blocked"
    // shows the message, not the code, and pending_deploy brings the closing "Applied" line. The
    // two collecting cases differ in required_sessions: 0 means that sessions are not required, so
    // the line is left out, while 5 gives "1 of 5".
    const std::vector<Case> cases = {
        {R"({"status":"open","pending_deploy":true,"data":)" +
             recommendation(R"(,"reasons":["memory_over_provisioned","cpu_throttled"],
                 "evidence":{"from":"2026-09-17","to":"2026-10-01","days":12,"sessions":40,"memory_max_mb":"301.6",
                 "cpu_max_m":120,"cpu_p95_m":80,"oom_kills":2,"throttled_ratio":0.125},
                 "freed":{"memory_mb":1536,"cpu_m":750},"savings":{"basis":"allocation","monthly":7,"currency":"USD"},
                 "blocked":{"code":"fixed","message":"the allocation is fixed"})") +
             "}",
         "Project:         shop\n"
         "Status:          open\n"
         "Now:             2048 MiB / 1000m\n"
         "Recommended:     512 MiB / 250m\n"
         "Why:             memory unused, CPU throttled\n"
         "Window:          2026-09-17 … 2026-10-01 (12 days with readings, 40 sessions)\n"
         "Memory used:     302 MiB at most, - 95th percentile\n"
         "CPU used:        120m at most, 80m 95th percentile\n"
         "OOM kills:       2\n"
         "CPU throttled:   12.5 % of periods\n"
         "Frees:           +1536 MiB +750m\n"
         "Monthly:         7.00 USD\n"
         "Blocked:         the allocation is fixed\n"
         "Applied: deploy the project to run the new size.\n"},
        {R"({"status":"collecting","collecting":{"days":3,"required_days":7,"sessions":1,"required_sessions":0}})",
         "Project:   shop\n"
         "Status:    collecting\n"
         "Data:      3 of 7 days\n"
         "Not enough usage yet for a recommendation.\n"},
        {R"({"status":"collecting","collecting":{"days":3,"required_days":7,"sessions":1,"required_sessions":5}})",
         "Project:    shop\n"
         "Status:     collecting\n"
         "Data:       3 of 7 days\n"
         "Sessions:   1 of 5\n"
         "Not enough usage yet for a recommendation.\n"},
        {R"({"status":"right_sized"})",
         "Project:   shop\n"
         "Status:    right_sized\n"
         "The project's size fits what its pods used.\n"},
        {R"({"status":"excluded"})",
         "Project:   shop\n"
         "Status:    excluded\n"
         "Reason:    -\n"},
    };
    for (const auto& c : cases) {
        reset();
        api.On("GET", "/projects/p1/rightsizing", Reply::json(200, c.answer));
        auto t = app();
        ASSERT_EQ(t->run({"projects", "rightsizing", "shop"}), 0) << t->errText();
        EXPECT_EQ(t->outText(), c.lines);
    }
}

// The command reads the recommendation, asks for confirmation and only then posts. The steps below
// stop it at each of these points in turn, and the request counts show that nothing was posted too
// early.
TEST_F(RightsizingTest, Apply) {
    api.On("GET", "/projects/p1/rightsizing", Reply::json(200, R"({"status":"collecting"})"));
    auto collecting = app();
    // --yes is given, so the missing confirmation cannot be what stops it: a status other than
    // open means that there is nothing to apply, reported as not found with exit 4.
    EXPECT_EQ(collecting->run({"projects", "rightsizing", "apply", "--yes"}), 4);
    EXPECT_EQ(collecting->errText(), "Error: open rightsizing recommendation of project \"shop\" not found\n");
    EXPECT_EQ(api.Count("POST", "/projects/p1/rightsizing/apply"), 0);

    api.On("GET", "/projects/p1/rightsizing", Reply::json(200, R"({"status":"open","data":)" + recommendation("") + "}"));
    auto unasked = app();
    EXPECT_EQ(unasked->run({"projects", "rightsizing", "apply"}), 2);
    // The question names both sizes, memory before CPU, so the recommendation has been read by the
    // time the command needs the answer.
    EXPECT_NE(unasked->errText().find("Change shop from 2048 MiB / 1000m to 512 MiB / 250m: pass --yes"),
              std::string::npos)
        << unasked->errText();
    EXPECT_EQ(api.Count("POST", "/projects/p1/rightsizing/apply"), 0);

    api.On("POST", "/projects/p1/rightsizing/apply",
           Reply::json(200, R"({"data":)" + recommendation("") + R"(,"version":{"id":"v9","number":9,"label":"v9"}})"));
    auto t = app();
    ASSERT_EQ(t->run({"projects", "rightsizing", "apply", "-y"}), 0) << t->errText();
    // Standard error tells what was saved and what to do next, while standard output holds the
    // result. The label v9 comes from the version in the POST answer.
    EXPECT_EQ(t->errText(), "Saved 512 MiB / 250m as v9. Deploy the project to run it: zelk deploy -p shop\n");
    EXPECT_EQ(t->outText(),
              "Project:   shop\n"
              "Size:      2048 MiB / 1000m → 512 MiB / 250m\n"
              "Version:   v9\n"
              "The running deployment keeps its size until the next deploy.\n");

    struct Case {
        std::string answer;
        int code;
        std::string error;
    };
    // Both answers are a 404, and only the code in the body separates them: rightsizing_none means
    // that the recommendation is gone, exit 4, and no code means that the API lacks the route,
    // exit 1.
    const std::vector<Case> failures = {
        {R"({"message":"none","code":"rightsizing_none"})", 4,
         "open rightsizing recommendation of project \"shop\" not found"},
        {R"({"message":"no route"})", 1, "this Zelk API has no rightsizing recommendations (upgrade Zelk)"},
    };
    for (const auto& f : failures) {
        // Only the POST answer changes. The GET still reports an open recommendation, so the
        // command gets as far as posting and the error is the one mapped from the POST.
        api.On("POST", "/projects/p1/rightsizing/apply", Reply::json(404, f.answer));
        auto failed = app();
        // --quiet does not silence errors: the full error line is still expected below.
        EXPECT_EQ(failed->run({"projects", "rightsizing", "apply", "-y", "--quiet"}), f.code);
        EXPECT_EQ(failed->errText(), "Error: " + f.error + "\n");
    }
}

TEST_F(RightsizingTest, Dismiss) {
    struct Case {
        std::vector<std::string> flags;
        std::string status, body, report;
    };
    // Without --snooze the body is an empty object and not a snooze_days of zero; the report
    // follows the same split between hidden for a time and dismissed.
    const std::vector<Case> cases = {
        {{"--snooze", "30"}, "snoozed", R"({"snooze_days":30})", "The recommendation of shop is hidden for 30 days.\n"},
        {{}, "dismissed", "{}", "The recommendation of shop is dismissed.\n"},
    };
    for (const auto& c : cases) {
        // Clears the requests recorded so far, which is why the count at the end of the test
        // covers only the last case.
        reset();
        api.On("POST", "/projects/p1/rightsizing/dismiss",
               Reply::json(200, R"({"data":{"id":"r1","status":")" + c.status + R"("}})"));
        auto t = app();
        std::vector<std::string> args = {"projects", "rightsizing", "dismiss", "shop"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        ASSERT_EQ(t->run(args), 0) << t->errText();
        EXPECT_EQ(J(api.Last().Body), J(c.body));
        EXPECT_EQ(t->errText(), c.report);
        EXPECT_EQ(t->outText(), "");
    }
    // 0 and 366 lie just outside the accepted range of 1 to 365, and "-1" must be taken as the
    // value of --snooze, not as another flag.
    for (const char* days : {"0", "366", "-1"}) {
        auto bad = app();
        EXPECT_EQ(bad->run({"projects", "rightsizing", "dismiss", "--snooze", days}), 2) << days;
        EXPECT_NE(bad->errText().find("--snooze must be between 1 and 365 days"), std::string::npos);
    }
    // The one request is from the plain dismissal in the last round of the loop, so the three
    // refused values sent nothing.
    EXPECT_EQ(api.Count("POST", "/projects/p1/rightsizing/dismiss"), 1);
}
