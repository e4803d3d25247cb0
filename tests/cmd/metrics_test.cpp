// zelk metrics, metrics history and metrics live: the checks made before any request, the
// window and granularity sent, the summary lines, the history table and the live readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "cmd/observability_views/obs_fixture.hpp"
#include "support/run_stoppable.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Checks what the metrics commands send and print, using scripted answers for project p1, which
// appears as shop in the output. A test registers an answer, takes a fresh app from app(), runs
// one command and compares its exit code, output and last recorded request. Tables of cases call
// reset() between rows when they count requests or swap routes, so that one row cannot satisfy the
// next. The expected windows end at noon on 2026-10-01, so they rely on the app's clock standing
// at that time.
class MetricsTest : public test::ObsTest {};

// The figures mix the shapes a reading may take: a number, a number in a string, null and an empty
// string. Null prints as a dash while an empty string counts as zero, so avg_memory shows - and
// avg_rps shows 0.00.
const char* kSummary = R"({"metrics":{"period_days":30,"avg_cpu":0.5,"max_cpu":"1.25","avg_memory":null,
    "max_memory":12.4,"avg_rps":"","max_rps":3.456,"total_cold_starts":4,"sample_count":120},
    "sessions":{"total_sessions":3,"total_duration_ms":5400000,"total_cpu_ms":900000,
    "total_memory_mb_ms":7372800000,"cold_starts":1,"avg_duration_ms":1800000}})";

}  // namespace

TEST_F(MetricsTest, SummaryWithAndWithoutSamples) {
    api.On("GET", "/projects/p1/metrics/summary", Reply::json(200, kSummary));
    auto t = app();
    ASSERT_EQ(t->run({"metrics", "--period", "30d"}), 0) << t->errText();
    EXPECT_EQ(api.Last().Params("period"), std::vector<std::string>{"30d"});
    // Durations keep their largest unit, rounded down: 5400000 ms is 90 minutes and prints as 1h.
    // Memory over time is divided by 1024 MiB and by 3600000 ms per hour: 7372800000 / 3686400000
    // = 2.00 GiB-hours.
    EXPECT_EQ(t->outText(),
              "Project:               shop\n"
              "Period:                the last 30 days (120 samples)\n"
              "CPU:                   0.500 cores on average, 1.250 at most\n"
              "Memory:                - MiB on average, 12 MiB at most\n"
              "Requests:              0.00/s on average, 3.46/s at most\n"
              "Cold starts:           4\n"
              "Sessions:              3 (1 cold), 30m on average, 1h in total\n"
              "Session size × time:   15m of vCPU time, 2.00 GiB-hours of memory (the deployment's size for "
              "the sessions' pod time)\n");

    api.On("GET", "/projects/p1/metrics/summary",
           Reply::json(200, R"({"metrics":{"period_days":7,"sample_count":0},"sessions":{"total_sessions":1,
               "total_memory_mb_ms":1843200000,"total_cpu_ms":0}})"));
    auto empty = app();
    // An empty --period counts as not given and falls back to 7d, which the request then names
    // outright.
    ASSERT_EQ(empty->run({"metrics", "--period", ""}), 0) << empty->errText();
    EXPECT_EQ(api.Last().Params("period"), std::vector<std::string>{"7d"});
    // With no samples the CPU, memory, request and cold start lines are left out and a closing
    // sentence gives the reason. Sessions do not depend on samples and still appear. Half a
    // GiB-hour prints in the smaller unit: 1843200000 / 3600000 = 512.0 MiB-hours.
    EXPECT_EQ(empty->outText(),
              "Project:               shop\n"
              "Period:                the last 7 days (0 samples)\n"
              "Sessions:              1 (0 cold), 0s on average, 0s in total\n"
              "Session size × time:   0s of vCPU time, 512.0 MiB-hours of memory (the deployment's size for the "
              "sessions' pod time)\n"
              "No metrics were recorded in this period.\n");

    // Durations past what a duration holds show the longest one, not a wrapped one.
    api.On("GET", "/projects/p1/metrics/summary",
           Reply::json(200, R"({"metrics":{"period_days":7,"sample_count":0},"sessions":{"total_sessions":1,
               "avg_duration_ms":9223372036854775807,"total_duration_ms":9223372036854775807}})"));
    auto top = app();
    ASSERT_EQ(top->run({"metrics"}), 0) << top->errText();
    // The longest duration is 2^63 - 1 nanoseconds, about 106751.99 days, and is cut to whole
    // days. The answer counts milliseconds, so turning the value into nanoseconds without a limit
    // would overflow.
    EXPECT_NE(top->outText().find("Sessions:              1 (0 cold), 106751d on average, 106751d in total\n"),
              std::string::npos)
        << top->outText();

    api.On("GET", "/projects/p1/metrics/summary",
           Reply::json(200, R"({"metrics":{"period_days":7,"sample_count":0},"sessions":{"total_sessions":0}})"));
    auto none = app();
    ASSERT_EQ(none->run({"metrics"}), 0);
    // Without sessions the averages and the size line have nothing to describe and are dropped.
    // The label column shrinks as well: Sessions: is now the longest label, so three spaces follow
    // it.
    EXPECT_NE(none->outText().find("Sessions:   0\n"), std::string::npos) << none->outText();
    EXPECT_EQ(none->outText().find("Session size"), std::string::npos);

    auto bad = app();
    // The unit is required: a bare 30 is a usage error and is not read as 30 days.
    EXPECT_EQ(bad->run({"metrics", "--period", "30"}), 2);
    EXPECT_NE(bad->errText().find("--period must be 7d, 30d or 90d"), std::string::npos);
}

TEST_F(MetricsTest, FigureShapes) {
    struct Case {
        // JSON text pasted into the answer as it stands, so a string figure brings its own quotes.
        std::string figure;
        std::string cpu;  // the CPU line's value, or the error's tail
        bool fails = false;
    };
    // A string is parsed as a whole number text, exponent included, so "1e-1" is 0.1. Surrounding
    // space is not trimmed, which is why " 1" fails. A boolean fails earlier, as the wrong JSON
    // type.
    const std::vector<Case> cases = {
        {"0.25", "0.250 cores"},
        {R"("1e-1")", "0.100 cores"},
        {R"("")", "0.000 cores"},
        {"null", "-"},
        {R"(" 1")", R"(not a number: " 1")", true},
        {R"("abc")", R"(not a number: "abc")", true},
        {"true", "type must be number", true},
    };
    for (const auto& c : cases) {
        reset();
        api.On("GET", "/projects/p1/deployments/d1/metrics",
               Reply::json(200, R"({"cpu":)" + c.figure + R"(,"memory":1,"rps":2})"));
        auto t = app();
        // Naming the deployment avoids the lookup of the active one. With --quick the last-hour
        // lines are left out, so Deployment: is the longest label and the CPU value starts at the
        // column that the check below spells out.
        int code = t->run({"metrics", "live", "--deployment", "d1", "--quick"});
        if (c.fails) {
            EXPECT_EQ(code, 1) << c.figure;
            // Searches within the message, because the case holds just its tail and the request's
            // own prefix comes before it.
            EXPECT_NE(t->errText().find(c.cpu), std::string::npos) << c.figure << ": " << t->errText();
            continue;
        }
        ASSERT_EQ(code, 0) << c.figure << ": " << t->errText();
        EXPECT_NE(t->outText().find("CPU:          " + c.cpu + "\n"), std::string::npos) << t->outText();
    }
}

TEST_F(MetricsTest, HistoryWindowAndGranularity) {
    struct Case {
        std::vector<std::string> flags;
        std::string result;  // "from to granularity" sent, or the usage error
    };
    // Without flags the window is the last 24 hours. The granularity follows its length: 24 hours
    // give 5m, 48 hours and exactly 336 hours give 1h, and one second more gives 1d. Times are
    // sent in UTC without fractions, so 02:00:00.9+02:00 becomes 00:00:00Z. Durations have no day
    // unit, so 7d is refused, and a time without seconds and zone is refused too. A start on
    // 2026-10-02 lies after the clock's noon on 2026-10-01, and an empty window is refused like a
    // reversed one.
    const std::vector<Case> cases = {
        {{}, "2026-09-30T12:00:00Z 2026-10-01T12:00:00Z 5m"},
        {{"--since", "24h"}, "2026-09-30T12:00:00Z 2026-10-01T12:00:00Z 5m"},
        {{"--since", "336h"}, "2026-09-17T12:00:00Z 2026-10-01T12:00:00Z 1h"},
        {{"--since", "336h0m1s"}, "2026-09-17T11:59:59Z 2026-10-01T12:00:00Z 1d"},
        {{"--since", "6h", "--granularity", "1m"}, "2026-10-01T06:00:00Z 2026-10-01T12:00:00Z 1m"},
        {{"--from", "2026-10-01"}, "2026-10-01T00:00:00Z 2026-10-01T12:00:00Z 5m"},
        {{"--from", "2026-09-01T02:00:00.9+02:00", "--to", "2026-09-03"},
         "2026-09-01T00:00:00Z 2026-09-03T00:00:00Z 1h"},
        {{"--since", "7d"}, R"(--since "7d" is not a duration such as 6h or 72h)"},
        {{"--since", "0s"}, R"(--since "0s" is not a duration such as 6h or 72h)"},
        {{"--since", "-1h"}, R"(--since "-1h" is not a duration such as 6h or 72h)"},
        {{"--since", "1h", "--from", "2026-10-01"}, "give --since or --from/--to, not both"},
        {{"--to", "2026-10-01"}, "--to needs --from"},
        {{"--from", "yesterday"}, R"(--from "yesterday" is not a time such as 2026-10-01 or 2026-10-01T12:00:00Z)"},
        {{"--from", "2026-10-01", "--to", "2026-10-01T00:00"},
         R"(--to "2026-10-01T00:00" is not a time such as 2026-10-01 or 2026-10-01T12:00:00Z)"},
        {{"--from", "2026-10-02"}, "the end of the period must be after its start"},
        {{"--from", "2026-10-01", "--to", "2026-10-01"}, "the end of the period must be after its start"},
        {{"--granularity", "1M"}, "--granularity must be 1m, 5m, 1h or 1d"},
    };
    for (const auto& c : cases) {
        // Drops the requests of the earlier rows; without it the zero count for the usage errors
        // would still see the successful ones.
        reset();
        api.On("GET", "/projects/p1/metrics/history", Reply::json(200, R"({"data":[]})"));
        auto t = app();
        std::vector<std::string> args = {"metrics", "history"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        int code = t->run(args);
        // A row that starts with a year expects a request; the error texts in the table start
        // otherwise.
        if (c.result.rfind("2026", 0) == 0) {
            ASSERT_EQ(code, 0) << c.result << ": " << t->errText();
            auto r = api.Last();
            EXPECT_EQ(r.Params("from")[0] + " " + r.Params("to")[0] + " " + r.Params("granularity")[0], c.result)
                << ::testing::PrintToString(c.flags);
            continue;
        }
        EXPECT_EQ(code, 2) << c.result << ": " << t->errText();
        EXPECT_NE(t->errText().find("Error: " + c.result + "\n"), std::string::npos) << t->errText();
        // A usage error has to be found before the API is asked.
        EXPECT_EQ(api.Count("GET", "/projects/p1/metrics/history"), 0);
    }
}

TEST_F(MetricsTest, HistoryTable) {
    api.On("GET", "/projects/p1/metrics/history",
           Reply::json(200, R"({"granularity":"5m","from":"a","to":"b","data":[
               {"recorded_at":"2026-10-01T11:55:00Z","cpu_cores":0.5,"memory_mb":"99.5","rps":1,"concurrency":0.333,
                "pod_count":2,"cold_starts":0},
               {"recorded_at":"","cpu_cores":null}]})"));
    auto t = app();
    ASSERT_EQ(t->run({"metrics", "history"}), 0) << t->errText();
    // Memory is rounded to whole MiB, so the string 99.5 prints as 100, while CPU keeps three
    // decimals and the rates two. The second point has an empty time, one null and five absent
    // members, and these all print as a dash.
    EXPECT_EQ(t->outText(),
              "TIME                   CPU CORES   MEMORY MIB   REQ/S   CONCURRENCY   PODS   COLD STARTS\n"
              "2026-10-01T11:55:00Z   0.500       100          1.00    0.33          2      0\n"
              "-                      -           -            -       -             -      -\n");

    // An answer without data is treated like an empty list.
    api.On("GET", "/projects/p1/metrics/history",
           Reply::json(200, R"({"granularity":"1d","from":"2026-09-01T00:00:00Z","to":"2026-10-01T00:00:00Z"})"));
    auto empty = app();
    ASSERT_EQ(empty->run({"metrics", "history"}), 0);
    // The sentence takes its granularity and bounds from the answer: the command was run without
    // flags, which asks for 5m, yet the text says 1d.
    EXPECT_EQ(empty->outText(),
              "TIME   CPU CORES   MEMORY MIB   REQ/S   CONCURRENCY   PODS   COLD STARTS\n"
              "No 1d snapshots between 2026-09-01T00:00:00Z and 2026-10-01T00:00:00Z.\n");
}

// The points are read one at a time: the JSON form keeps the answer's members in their order,
// and a bad point fails the answer as the member it sits in.
TEST_F(MetricsTest, HistoryMachineFormAndAnswerErrors) {
    api.On("GET", "/projects/p1/metrics/history",
           Reply::json(200, R"({"granularity":"1h","data":[{"recorded_at":"t1","cpu_cores":"0.25","pod_count":2},null],
               "from":"a","to":"b"})"));
    auto j = app();
    ASSERT_EQ(j->run({"metrics", "history", "-o", "json"}), 0) << j->errText();
    // A null point is kept as a point with an empty time and null figures, so the number of points
    // matches the answer. The figure given as the string 0.25 comes out as a number, and data is
    // printed first although it follows granularity in the answer.
    EXPECT_EQ(j->outText(), R"({
  "data": [
    {
      "recorded_at": "t1",
      "cpu_cores": 0.25,
      "memory_mb": null,
      "rps": null,
      "concurrency": null,
      "pod_count": 2,
      "cold_starts": null
    },
    {
      "recorded_at": "",
      "cpu_cores": null,
      "memory_mb": null,
      "rps": null,
      "concurrency": null,
      "pod_count": null,
      "cold_starts": null
    }
  ],
  "granularity": "1h",
  "from": "a",
  "to": "b"
}
)");

    const std::string prefix = "Error: decode GET /projects/p1/metrics/history: ";
    // A wrong type is reported with the member that holds it, and a count of 1e30 fails as too
    // large for 64 bits. When both data and granularity are wrong, the error in data is the one
    // reported, even if granularity stands first in the text. A bad point inside a data member
    // that is later repeated does no harm, because the later member replaces it.
    const struct {
        const char* answer;
        std::string error;  // empty: no error, and no points
    } cases[] = {
        {R"({"data":[{"cpu_cores":1},{"cpu_cores":true}]})", "field data: field cpu_cores: type must be number, but is boolean"},
        {R"({"data":[{"cpu_cores":"x"}]})", "not a number: \"x\""},
        {R"({"data":[{"pod_count":1e30}]})", "field data.pod_count: 1e+30 does not fit a 64-bit integer"},
        {R"({"data":[5]})", "field data: type must be object, but is number"},
        {R"({"data":{"a":1}})", "field data: type must be array, but is object"},
        {R"({"granularity":7,"data":[{"cpu_cores":true}]})", "field data: field cpu_cores: type must be number, but is boolean"},
        {R"({"data":[{"cpu_cores":1}],"granularity":7})", "field granularity: type must be string, but is number"},
        {R"([{"cpu_cores":1}])", "type must be object, but is array"},
        // The last of a repeated member counts.
        {R"({"data":[{"cpu_cores":true}],"data":[]})", ""},
        {R"({"data":[{"cpu_cores":1}],"data":null})", ""},
    };
    for (const auto& c : cases) {
        api.On("GET", "/projects/p1/metrics/history", Reply::json(200, c.answer));
        auto t = app();
        int code = t->run({"metrics", "history", "-o", "json"});
        if (c.error.empty()) {
            EXPECT_EQ(code, 0) << c.answer << t->errText();
            // A null or empty data member prints as an empty list, not as null.
            EXPECT_NE(t->outText().find("\"data\": [],"), std::string::npos) << c.answer << t->outText();
        } else {
            EXPECT_EQ(code, 1) << c.answer;
            EXPECT_EQ(t->errText(), prefix + c.error + "\n") << c.answer;
            // The first case has a good point before the bad one; nothing of it may reach stdout,
            // or a script would read half a document.
            EXPECT_EQ(t->outText(), "") << c.answer;
        }
    }
}

TEST_F(MetricsTest, LiveReading) {
    // The first deployment has failed, so the command has to pick d9 by its status and not by its
    // place in the list.
    api.On("GET", "/projects/p1/deployments",
           Reply::json(200, R"({"data":[{"id":"d0","status":"failed"},{"id":"d9","status":"active"}]})"));
    api.On("GET", "/projects/p1/deployments/d9/metrics",
           Reply::json(200, R"({"cpu":0.0005,"memory":128,"rps":3.5,"cpuAvg1h":0.25,"memAvg1h":100})"));
    auto t = app();
    ASSERT_EQ(t->run({"metrics", "live"}), 0) << t->errText();
    // The parameter is absent without --quick, instead of being sent with a false value.
    EXPECT_FALSE(api.Last().Query.count("quick"));
    // CPU is rounded to three decimals, so 0.0005 prints as 0.001 and does not vanish to zero.
    EXPECT_EQ(t->outText(),
              "Project:             shop\n"
              "Deployment:          d9\n"
              "CPU:                 0.001 cores\n"
              "Memory:              128 MiB\n"
              "Requests:            3.50/s\n"
              "CPU, last hour:      0.250 cores on average\n"
              "Memory, last hour:   100 MiB on average\n");

    // The answer still carries an hourly average, which --quick must not print. It has no current
    // figure at all, and that is what brings up the closing sentence.
    api.On("GET", "/projects/p1/deployments/d9/metrics", Reply::json(200, R"({"cpuAvg1h":0.25})"));
    auto quick = app();
    ASSERT_EQ(quick->run({"metrics", "live", "--quick"}), 0);
    EXPECT_EQ(api.Last().Params("quick"), std::vector<std::string>{"1"});
    EXPECT_EQ(quick->outText(),
              "Project:      shop\n"
              "Deployment:   d9\n"
              "CPU:          -\n"
              "Memory:       -\n"
              "Requests:     -\n"
              "The region has no reading: no pod of the deployment runs (scaled to zero), or the region has no "
              "Prometheus.\n");

    auto j = app();
    ASSERT_EQ(j->run({"metrics", "live", "-o", "json"}), 0);
    // The three current figures are always written, as null when absent. The hourly averages are
    // written when the answer has them, so cpuAvg1h appears and memAvg1h does not.
    EXPECT_EQ(J(j->outText()), J(R"({"cpu":null,"memory":null,"rps":null,"cpuAvg1h":0.25})"));

    api.On("GET", "/projects/p1/deployments", Reply::json(200, R"({"data":[]})"));
    auto none = app();
    // With no deployment to choose from the command ends as not found, code 4, and the message
    // names the project.
    EXPECT_EQ(none->run({"metrics", "live"}), 4);
    EXPECT_NE(none->errText().find(R"(deployment of project "shop" not found)"), std::string::npos);

    // Both values parse as durations but lie below one second, so it is the lower bound that
    // refuses them.
    for (const char* w : {"500ms", "-1s"}) {
        auto bad = app();
        EXPECT_EQ(bad->run({"metrics", "live", "-w", w}), 2) << w;
        EXPECT_NE(bad->errText().find("--watch must be at least 1s"), std::string::npos);
    }
}

TEST_F(MetricsTest, WatchPrintsEveryReadingUntilStopped) {
    std::stop_source stop;
    std::atomic<int> n{0};
    // Declared after stop and n so that it is destroyed first: its destructor joins the thread
    // while the stop source it uses still exists.
    std::jthread stopper;
    api.OnFunc("GET", "/projects/p1/deployments/d1/metrics", [&](const test::Recorded&) {
        int i = ++n;
        // The third request starts the stop from a separate thread, since the handler has to
        // return for the reading to be answered. The 200 ms leave time to print that reading and
        // still end well before the next one, due after a second.
        if (i == 3)
            stopper = std::jthread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                stop.request_stop();
            });
        return Reply::json(200, R"({"cpu":)" + std::to_string(i) + "}");
    });
    auto t = app();
    // Being stopped is the normal end of a watch, so the code is 0.
    EXPECT_EQ(test::runStoppable(*t, {"metrics", "live", "--deployment", "d1", "-w", "1s", "-o", "json"},
                                 stop.get_token()),
              0)
        << t->errText();
    EXPECT_EQ(n.load(), 3);
    // With --deployment given, the list of deployments is not needed in any round.
    EXPECT_EQ(api.Count("GET", "/projects/p1/deployments"), 0);
    std::string out = t->outText();
    // The comma after the number pins the whole value and shows that more members follow it.
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(out.find("\"cpu\": " + std::to_string(i) + ","), std::string::npos) << out;
    // A reading is one flat object, so three opening braces mean three printed readings and no
    // extra output.
    EXPECT_EQ(std::count(out.begin(), out.end(), '{'), 3);
}
