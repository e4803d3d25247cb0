// zelk loadtest: the run checks made before any request, the body sent, the wait and its
// endings, the detail lines, the rounding of percentages and rates, and the comparison layout.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "cmd/loadtest/loadtest.hpp"
#include "cmd/observability_views/obs_fixture.hpp"
#include "support/full_output.hpp"
#include "support/run_stoppable.hpp"

using namespace zelk;
using test::Reply;

namespace {

// Fixture that writes the server's answers as JSON text: test() builds one load test and data()
// puts it in the envelope the API uses. The routes are those of project p1, which the commands
// address as shop.
class LoadTestTest : public test::ObsTest {
protected:
    // extra is pasted in before the closing brace, so it must start with a comma. It may repeat a
    // key: with `,"duration_seconds":90` the object holds both 30 and 90, and the tests rely on
    // the later one winning.
    static std::string test(const std::string& id, const std::string& status, const std::string& extra = "") {
        return R"({"id":")" + id + R"(","status":")" + status +
               R"(","method":"GET","path":"/","url":"https://shop.example/","users":10,"duration_seconds":30)" +
               extra + "}";
    }
    static std::string data(const std::string& t) { return R"({"data":)" + t + "}"; }

    // A run of `args` against a test that keeps running, stopped once the wait has read it, so
    // the press lands in the wait, not the start. Returns the exit code.
    int stopMidPoll(test::TestApp& t, const std::vector<std::string>& args) {
        // Start and poll both answer running, so without a time limit in args nothing but the stop
        // request ends the wait.
        api.On("POST", "/projects/p1/load-tests", Reply::json(202, data(test("lt1", "running"))));
        api.On("GET", "/projects/p1/load-tests/lt1", Reply::json(200, data(test("lt1", "running"))));
        std::stop_source stop;
        // Without this flag a run that fails before its first poll would leave the stopper
        // looping, and this function would never return, since the jthread joins on destruction.
        std::atomic<bool> ended{false};
        // Declared after stop and ended, which it captures by reference, so it is joined before
        // they are destroyed.
        std::jthread stopper([&] {
            while (!ended && api.Count("GET", "/projects/p1/load-tests/lt1") < 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stop.request_stop();
        });
        const int code = test::runStoppable(t, args, stop.get_token());
        ended = true;  // a run that ended before the wait leaves the stopper nothing to wait for
        return code;
    }
};

// Starts with a comma to serve as extra. The numbers exercise the formatting: an error rate of
// 0.00005 is 0.005% and shows as 0.01%, 1250 ms becomes 1.25s, and both the null max and the
// absent pods_peak show as a dash.
const char* kResults = R"(,"finished_at":"2026-10-01T11:00:00Z","results":{"requests":1234,"failed_requests":3,
    "rps":41.15,"error_rate":0.00005,"latency_ms":{"p50":12.34,"p95":250,"p99":1250,"max":null},
    "pods_source":"sessions","cold_starts":2})";

}  // namespace

TEST_F(LoadTestTest, RunChecksBeforeAnyRequest) {
    std::string empty = dir.file("empty.txt"), body = dir.file("body.json");
    dir.write("empty.txt", "");
    dir.write("body.json", R"({"a":1})");
    struct Case {
        std::vector<std::string> args;
        std::string result;  // the body sent, or the error
        int code = 0;
    };
    // An empty body file counts as no body, so GET accepts it. Rows with two mistakes fix the
    // order of the checks: the path is reported before the duration, and the duration before the
    // method. A body file that cannot be read exits with 1, while wrong usage exits with 2.
    const std::vector<Case> cases = {
        {{}, R"({"duration_seconds":30,"method":"GET","path":"/","users":10})"},
        {{"/api/orders", "--duration", "90s", "--method", "post", "--body", "x", "-u", "50", "--host", "a.example"},
         R"({"body":"x","content_type":"application/json","duration_seconds":90,"host":"a.example",)"
         R"("method":"POST","path":"/api/orders","users":50})"},
        {{"--body-file", empty}, R"({"duration_seconds":30,"method":"GET","path":"/","users":10})"},
        {{"--body-file", body, "--method", "POST", "--content-type", "text/plain"},
         R"({"body":"{\"a\":1}","content_type":"text/plain","duration_seconds":30,"method":"POST","path":"/","users":10})"},
        {{"api/orders"}, "the path must start with / (the host is the project's: --host picks one of its domains)", 2},
        {{""}, "the path must start with / (the host is the project's: --host picks one of its domains)", 2},
        {{"api", "--duration", "1.5s"}, "the path must start with /", 2},
        {{"--duration", "1.5s"}, "--duration must be whole seconds, e.g. 30s, 1m or 5m", 2},
        {{"--duration", "0s"}, "--duration must be whole seconds, e.g. 30s, 1m or 5m", 2},
        {{"--duration", "-30s", "--method", "PUT"}, "--duration must be whole seconds, e.g. 30s, 1m or 5m", 2},
        {{"--method", "PUT"}, "--method must be GET or POST", 2},
        {{"--body", "x", "--body-file", body}, "give --body or --body-file, not both", 2},
        {{"--body", "x"}, "a request body needs --method POST", 2},
        {{"--body-file", body}, "a request body needs --method POST", 2},
        {{"--body-file", dir.file("missing"), "--method", "POST"}, "missing", 1},
    };
    for (const auto& c : cases) {
        // Each row starts from a clean API, so the count of zero below speaks for this row alone.
        reset();
        // Also set for the rows that must be refused: a request sent by mistake would then be
        // answered normally and show up in the count.
        api.On("POST", "/projects/p1/load-tests", Reply::json(202, data(test("lt1", "queued"))));
        auto t = app();
        std::vector<std::string> args = {"loadtest", "run", "--no-wait"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int code = t->run(args);
        EXPECT_EQ(code, c.code) << c.result << ": " << t->errText();
        if (c.code == 0) {
            EXPECT_EQ(J(api.Last().Body), J(c.result));
        } else {
            EXPECT_NE(t->errText().find(c.result), std::string::npos) << t->errText();
            EXPECT_EQ(api.Count("POST", "/projects/p1/load-tests"), 0) << c.result;
        }
    }
}

TEST_F(LoadTestTest, RunWaitsForResults) {
    // Spans in the compact form, rounded down: 90 s is 1m, 150 s 2m.
    api.On("POST", "/projects/p1/load-tests", Reply::json(202, data(test("lt1", "queued", R"(,"duration_seconds":90)"))));
    // The first poll moves the status from queued to running and the second changes nothing, which
    // is why running is printed once below: progress lines mark changes, not polls.
    api.OnSeq("GET", "/projects/p1/load-tests/lt1",
              {Reply::json(200, data(test("lt1", "running"))), Reply::json(200, data(test("lt1", "running"))),
               Reply::json(200, data(test("lt1", "completed", std::string(kResults) + R"(,"duration_seconds":150)")))});
    auto t = app();
    ASSERT_EQ(t->run({"loadtest", "run"}), 0) << t->errText();
    // The opening line is built from the answer to the POST (90 s, so 1m), the details on standard
    // output from the last poll (150 s, so 2m). Progress stays on the error stream, which leaves
    // standard output to the result.
    EXPECT_EQ(t->errText(),
              "Load test lt1 started: GET https://shop.example/, 10 users for 1m. The test traffic is metered like "
              "any other traffic.\n"
              "load test: queued\n"
              "load test: running\n"
              "load test: completed\n");
    EXPECT_EQ(t->outText(),
              "Load test:      lt1\n"
              "Status:         completed\n"
              "Request:        GET https://shop.example/\n"
              "Load:           10 users for 2m\n"
              "Finished:       2026-10-01T11:00:00Z\n"
              "Latency:        p50 12.3ms, p95 250ms, p99 1.25s, max -\n"
              "Requests:       1234 (41.2/s)\n"
              "Errors:         0.01% (3 requests)\n"
              "Pods at peak:   - (from the function sessions)\n"
              "Cold starts:    2\n");
}

TEST_F(LoadTestTest, WaitEndings) {
    struct Case {
        std::string name;
        std::vector<std::string> flags;
        std::string final;  // the status the test settles in; "" never settles
        int code;
        std::string error;
    };
    // A test that ended badly gives exit code 6, whether it failed or was cancelled, and a wait
    // that ran out gives 7. The limit case needs its short --timeout because its test reports
    // running forever.
    const std::vector<Case> cases = {
        {"failed", {}, "failed", 6, R"(load test lt1 failed: k6 crashed)"},
        {"cancelled", {}, "cancelled", 6, "load test lt1 failed: cancelled"},
        {"limit", {"--timeout", "300ms"}, "", 7, "timed out after 300ms waiting for load test lt1 (last status: running)"},
    };
    for (const auto& c : cases) {
        api.Settle();  // the case before may have run out of time with a read on its way
        reset();
        api.On("POST", "/projects/p1/load-tests", Reply::json(202, data(test("lt1", "running"))));
        std::string last = c.final.empty() ? test("lt1", "running")
                                           : test("lt1", c.final, c.final == "failed" ? R"(,"error":"k6 crashed")" : "");
        api.On("GET", "/projects/p1/load-tests/lt1", Reply::json(200, data(last)));
        auto t = app();
        std::vector<std::string> args = {"loadtest", "run"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(t->run(args), c.code) << c.name;
        EXPECT_NE(t->errText().find("Error: " + c.error + "\n"), std::string::npos) << c.name << ": " << t->errText();
        // The last test read is printed even when the command fails. The values start further left
        // than in a finished test, since the column is as wide as the longest label and the result
        // labels are missing.
        EXPECT_EQ(t->outText().rfind("Load test:   lt1\n", 0), 0u) << c.name << ": " << t->outText();
    }

    // Ctrl+C ends the wait as a cancellation, not a time-out, after the last test read is shown.
    // The timed-out case above may have left a read on its way: it is answered before the reset.
    api.Settle();
    reset();
    auto t = app();
    // A stop exits with 1, which tells it apart from the 7 of a wait that timed out.
    EXPECT_EQ(stopMidPoll(*t, {"loadtest", "run"}), 1) << t->errText();
    EXPECT_EQ(t->errText().find("timed out"), std::string::npos) << t->errText();
    EXPECT_NE(t->outText().find("Status:      running\n"), std::string::npos) << t->outText();
}

// Under --quiet into an output that fails at its first write, a stop mid-poll: the kept test is
// named once, and the stop is the command's error (its exit code and its line), not the print's.
TEST_F(LoadTestTest, AStopMidPollIntoAFailingOutputNamesTheTestOnce) {
    test::FullOutput full;  // outlives the App that writes to it
    auto t = app();
    // Only the output stream is replaced; the error stream is still captured, so the full text
    // below can be compared.
    t->app->Out = &full.stream;
    EXPECT_EQ(stopMidPoll(*t, {"loadtest", "run", "-q"}), 1);
    // Compared in full, so a second warning or an extra line about the failed write would break
    // the test. The warning appears in spite of -q, as the test goes on using the server after the
    // command has ended.
    EXPECT_EQ(t->errText(),
              "Warning: the load test lt1 is left on the server; `zelk loadtest cancel lt1 -p shop` cancels it\n"
              "Error: context canceled\n");
}

// Without --timeout the wait is the test's length plus five minutes. The length is the server's
// number: below zero it counts as none, and one too long for a wait leaves the wait unlimited.
TEST_F(LoadTestTest, WaitLimitFromTheTestsLength) {
    using std::chrono::minutes, std::chrono::seconds;
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    struct Case { Duration timeout; int64_t length; Duration want; };
    // A length of 30 gives 30 + 300 = 330 s. For -299 a plain sum would leave 1 s; counted as none
    // it gives the full five minutes. A signed 64-bit count of nanoseconds ends near 9223372036.85
    // s, so 9223371737 is the first whole length that no longer fits once 300 s are added. A
    // negative timeout is treated like none.
    const Case cases[] = {
        {Duration::zero(), 30, seconds(330)},       {Duration::zero(), 0, minutes(5)},
        {Duration::zero(), -299, minutes(5)},       {Duration::zero(), std::numeric_limits<int64_t>::min(), minutes(5)},
        {Duration::zero(), top, Duration::max()},   {Duration::zero(), 9223371737, Duration::max()},
        {seconds(2), top, seconds(2)},              {-seconds(2), 30, seconds(330)},
    };
    for (const auto& c : cases) EXPECT_EQ(cmd::loadTestWaitLimit(c.timeout, c.length), c.want) << c.length;

    // A length whose nanoseconds plus five minutes wrap to about a millisecond: the wait goes on
    // until the test completes.
    api.On("POST", "/projects/p1/load-tests",
           Reply::json(202, data(test("lt1", "queued", R"(,"duration_seconds":7240492317040579172)"))));
    // Twenty running answers keep the wait going far longer than a wrapped limit of a millisecond
    // would allow; the count of 21 below shows that it read through to the completed one.
    std::vector<Reply> polls(20, Reply::json(200, data(test("lt1", "running"))));
    polls.push_back(Reply::json(200, data(test("lt1", "completed", kResults))));
    api.OnSeq("GET", "/projects/p1/load-tests/lt1", polls);
    auto t = app();
    EXPECT_EQ(t->run({"loadtest", "run"}), 0) << t->errText();
    EXPECT_EQ(api.Count("GET", "/projects/p1/load-tests/lt1"), 21);
}

TEST_F(LoadTestTest, PercentAndRate) {
    struct Case {
        double rate, rps;
        std::string errors, requests;
    };
    // Percentages keep at most two decimals and rates one, with trailing zeros dropped: 0.00004 is
    // 0.004% and shows as 0%, 12.0 as 12. Halves go up: 12.25 is exact in binary and gives 12.3,
    // where rounding to even would print 12.2. 999.95 carries over to 1000.
    const std::vector<Case> cases = {
        {0.00005, 12.34, "0.01%", "12.3"}, {0.00004, 12.0, "0%", "12"},  {0.0123, 12.25, "1.23%", "12.3"},
        {0.5, 0.05, "50%", "0.1"},         {0, 0, "0%", "0"},            {1, 999.95, "100%", "1000"},
    };
    for (const auto& c : cases) {
        reset();
        // std::to_string writes six decimals, just enough for the smallest rate here: 0.00005
        // becomes 0.000050.
        std::string results = R"(,"results":{"requests":5,"failed_requests":0,"rps":)" + std::to_string(c.rps) +
                              R"(,"error_rate":)" + std::to_string(c.rate) + R"(,"latency_ms":{}})";
        api.On("GET", "/projects/p1/load-tests/lt1", Reply::json(200, data(test("lt1", "completed", results))));
        auto t = app();
        ASSERT_EQ(t->run({"loadtest", "get", "lt1"}), 0) << t->errText();
        EXPECT_NE(t->outText().find("Errors:         " + c.errors + " (0 requests)\n"), std::string::npos)
            << c.rate << "\n" << t->outText();
        EXPECT_NE(t->outText().find("Requests:       5 (" + c.requests + "/s)\n"), std::string::npos)
            << c.rps << "\n" << t->outText();
    }
}

TEST_F(LoadTestTest, GetAndCancel) {
    api.On("GET", "/projects/p1/load-tests/nope", Reply::json(404, R"({"message":"gone"})"));
    auto missing = app();
    // show and stop are used here as other names for get and cancel. A 404 becomes exit code 4 and
    // an error that names the id asked for.
    EXPECT_EQ(missing->run({"loadtest", "show", "nope"}), 4);
    EXPECT_NE(missing->errText().find(R"(load test "nope" not found)"), std::string::npos);

    api.On("POST", "/projects/p1/load-tests/lt1/cancel", Reply::json(200, data(test("lt1", "cancelled"))));
    auto t = app();
    ASSERT_EQ(t->run({"loadtest", "stop", "lt1"}), 0) << t->errText();
    EXPECT_EQ(t->errText(), "Load test lt1: cancelled.\n");
    EXPECT_EQ(t->outText().rfind("Load test:   lt1\nStatus:      cancelled\n", 0), 0u) << t->outText();

    // The project id is one path segment, whatever it holds.
    reset();
    // Left unescaped, the slash would add a path segment and the question mark would start a
    // query; the expected path has them as %2F and %3F.
    api.On("GET", "/projects", Reply::json(200, R"({"data":[{"id":"a/b?c","name":"shop"}]})"));
    api.On("GET", "/projects/a%2Fb%3Fc/load-tests/lt1", Reply::json(200, data(test("lt1", "running"))));
    auto odd = app();
    ASSERT_EQ(odd->run({"loadtest", "get", "lt1"}), 0) << odd->errText();
    EXPECT_EQ(api.Last().Path, "/projects/a%2Fb%3Fc/load-tests/lt1");
}

TEST_F(LoadTestTest, ComparisonLayout) {
    // Of the five tests only two become columns, those that are completed and have results. The
    // running one moves to the line on top, while the failed one and the completed one without
    // results are left out.
    const std::string tests = "[" + test("01JABCDEFGHJKMNPQRSTVWXYZ0", "completed", kResults) + "," +
                              test("lt-failed", "failed") + "," + test("lt-run", "running") + "," +
                              test("lt-nores", "completed") + "," +
                              test("lt5", "completed",
                                   R"(,"method":"POST","path":"/a/very/long/path/to/test","duration_seconds":5400,"results":{"requests":1,)"
                                   R"("rps":2,"error_rate":0.25,"latency_ms":{"p50":1},"pods_peak":3})") +
                              "]";
    api.On("GET", "/projects/p1/load-tests",
           Reply::json(200, R"({"data":)" + tests + R"(,"meta":{"daily_limit":20,"used_today":4}})"));
    auto t = app();
    ASSERT_EQ(t->run({"loadtest", "compare", "--limit", "50"}), 0) << t->errText();
    EXPECT_EQ(api.Last().Params("limit"), std::vector<std::string>{"50"});
    // A long id is cut to its last eight characters, STVWXYZ0, and the request to 24 characters
    // including the ellipsis. The 5400 s of lt5 show as 1h, rounded down as elsewhere, and values
    // missing from its answer show as a dash.
    EXPECT_EQ(t->outText(),
              "Running:   lt-run (running, GET https://shop.example/)\n"
              "Today:     4 of 20 tests\n"
              "\n"
              "METRIC        STVWXYZ0               lt5\n"
              "when          2026-10-01T11:00:00Z   -\n"
              "request       GET /                  POST /a/very/long/path/…\n"
              "load          10 × 30s               10 × 1h\n"
              "p50           12.3ms                 1ms\n"
              "p95           250ms                  -\n"
              "p99           1.25s                  -\n"
              "errors        0.01%                  25%\n"
              "req/s         41.2                   2\n"
              "pods          -                      3\n"
              "cold starts   2                      -\n");

    // No meta in this answer, so both numbers of the daily count fall back to 0. The bare command
    // acts as the comparison, with a default limit of 5, and a failed test alone leaves nothing to
    // compare.
    api.On("GET", "/projects/p1/load-tests", Reply::json(200, R"({"data":[)" + test("x", "failed") + "]}"));
    auto bare = app();
    ASSERT_EQ(bare->run({"loadtest"}), 0) << bare->errText();
    EXPECT_EQ(api.Last().Params("limit"), std::vector<std::string>{"5"});
    EXPECT_EQ(bare->outText(),
              "Today:   0 of 0 tests\n"
              "No completed load test yet; run one with `zelk loadtest run /path --users 10 --duration 30s`.\n");

    // The values just outside the range on either side; 50, the upper bound itself, is accepted
    // above.
    for (const char* limit : {"0", "51"}) {
        auto bad = app();
        EXPECT_EQ(bad->run({"loadtest", "ls", "--limit", limit}), 2);
        EXPECT_NE(bad->errText().find("--limit must be between 1 and 50"), std::string::npos);
    }
}
