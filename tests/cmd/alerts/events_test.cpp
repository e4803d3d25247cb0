// zelk alerts events: the status filters and the table.
#include <gtest/gtest.h>

#include "cmd/observability_views/obs_fixture.hpp"

using namespace zelk;
using test::Reply;

namespace {

const char* kEvents = "/observability/alert-events";

// Starts without answers of its own; the test below registers the event list once, and the filter
// cases reuse it.
class AlertEventsTest : public test::ObsTest {};

}  // namespace

TEST_F(AlertEventsTest, EventsFilterAndTable) {
    api.On("GET", kEvents, Reply::json(200, R"({"data":[
        {"id":"e1","type":"error_rate","severity":"critical","status":"firing",
         "title":"Error rate of orders above 5% for the last ten minutes: 12.5%","fired_at":"2026-10-01T11:50:00Z"},
        {"id":"e2","type":"uptime_down","severity":"warning","status":"resolved","title":"web is down",
         "fired_at":"","resolved_at":"2026-10-01T11:00:00Z"}]})"));
    auto t = app();
    ASSERT_EQ(t->run({"alerts", "events"}), 0) << t->errText();
    EXPECT_TRUE(api.Last().Query.empty());
    // The title of e1 has 61 characters and is cut to 60: 59 are kept, up to "12.", and an
    // ellipsis is added. An event without a resolved time shows a dash in that column.
    EXPECT_EQ(t->outText(),
              "FIRED                  STATUS     SEVERITY   TYPE          TITLE                                    "
              "                      RESOLVED\n"
              "2026-10-01T11:50:00Z   firing     critical   error_rate    Error rate of orders above 5% for the "
              "last ten minutes: 12.…   -\n"
              "-                      resolved   warning    uptime_down   web is down                              "
              "                      2026-10-01T11:00:00Z\n");

    struct Case {
        std::vector<std::string> flags;
        std::string status;  // the query sent, or the error
        int code = 0;
    };
    // Where both flags are given, --firing wins over --status. The status is compared with its
    // case, so "FIRING" is refused instead of being sent in lower case.
    for (const auto& c : std::vector<Case>{
             {{"--firing", "--status", "resolved"}, "firing"},
             {{"--status", "resolved"}, "resolved"},
             {{"--status", "FIRING"}, "Error: --status must be firing or resolved\n", 2},
         }) {
        std::vector<std::string> args = {"alerts", "events"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // The request log is not reset between cases, so a refused case is checked by the count
        // not growing; a fixed number would depend on the order of the cases.
        int before = api.Count("GET", kEvents);
        auto f = app();
        EXPECT_EQ(f->run(args), c.code) << c.status;
        if (c.code == 0) {
            EXPECT_EQ(api.Last().Params("status"), std::vector<std::string>{c.status});
        } else {
            EXPECT_EQ(f->errText(), c.status);
            EXPECT_EQ(api.Count("GET", kEvents), before);
        }
    }
}
