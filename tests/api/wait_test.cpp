#include <gtest/gtest.h>

#include <thread>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/wait.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

using namespace std::chrono_literals;
using zelk::Json;
using namespace zelk::api;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// A wait as the later subsystems write it: poll GET /ops/o1 until "done", fail on "failed".
Json waitOp(const Client& c, std::stop_token ctx, const WaitOptions& o, std::vector<std::string>* seen = nullptr) {
    WaitOptions opts = o;
    if (seen) opts.Progress = [seen](const std::string& s) { seen->push_back(s); };
    return Wait<Json>(
        ctx, opts, {.What = "operation o1", .DefaultTimeout = 10min, .DefaultInterval = 2s},
        [&](std::stop_token t) {
            Json j;
            c.do_(t, {.Method = "GET", .Path = "/ops/o1"}, &j);
            return j;
        },
        [](const Json& j, std::string& progress) {
            progress = j.value("status", "");
            if (progress == "failed") throw FailedError("operation", "o1", progress, j.value("message", ""));
            return progress == "done";
        });
}

}  // namespace

TEST(Wait, ReportsChangedProgressUntilDone) {
    FakeAPI api;
    auto st = [](const char* s) { return Reply::json(200, std::string(R"({"status":")") + s + "\"}"); };
    api.OnSeq("GET", "/ops/o1", {st("queued"), st("queued"), st("running"), st("done")});
    auto c = New({.APIURL = api.APIURL()});
    std::vector<std::string> seen;
    Json last = waitOp(c, {}, {.Interval = 1ms}, &seen);
    EXPECT_EQ(last["status"], "done");
    EXPECT_EQ(seen, (std::vector<std::string>{"queued", "running", "done"}));
    EXPECT_EQ(api.Count("GET", "/ops/o1"), 4);
}

TEST(Wait, FailureAndRequestErrorsPassThrough) {
    FakeAPI api;
    api.On("GET", "/ops/o1", Reply::json(200, R"({"status":"failed","message":"image pull"})"));
    auto c = New({.APIURL = api.APIURL()});
    try {
        waitOp(c, {}, {.Interval = 1ms});
        FAIL();
    } catch (const FailedError& e) {
        EXPECT_STREQ(e.what(), "operation o1 failed: image pull");
    }
    api.On("GET", "/ops/o1", Reply::json(404, R"({"message":"gone"})"));
    EXPECT_THROW(waitOp(c, {}, {.Interval = 1ms}), APIError);
}

TEST(Wait, LimitEndsWithTimeoutErrorAndLastStatus) {
    FakeAPI api;
    api.On("GET", "/ops/o1", Reply::json(200, R"({"status":"building"})"));
    auto c = New({.APIURL = api.APIURL()});
    try {
        // Long enough that the first status arrives even on a loaded machine.
        waitOp(c, {}, {.Timeout = 1500ms, .Interval = 50ms});
        FAIL();
    } catch (const TimeoutError& e) {
        EXPECT_STREQ(e.what(), "timed out after 1.5s waiting for operation o1 (last status: building)");
    }
    // A status request cut by the limit ends the same way; its answer comes only when the test
    // ends, so returning at all shows the limit cut it.
    api.On("GET", "/ops/o1", Reply::json(200, R"({"status":"building"})").delay(std::chrono::hours(24)));
    EXPECT_THROW(waitOp(c, {}, {.Timeout = 300ms, .Interval = 50ms}), TimeoutError);
}

TEST(Wait, InterruptEndsWithCancellationNotTimeout) {
    FakeAPI api;
    auto c = New({.APIURL = api.APIURL()});
    // Stopped while pausing, and while a request runs. The pause and the held answer outlast any
    // run, so only the stop can end the wait.
    for (std::chrono::milliseconds delay : {0ms, std::chrono::milliseconds(std::chrono::hours(24))}) {
        api.On("GET", "/ops/o1", Reply::json(200, R"({"status":"building"})").delay(delay));
        std::stop_source stop;
        std::jthread ctrlC([&] {
            std::this_thread::sleep_for(200ms);
            stop.request_stop();
        });
        try {
            waitOp(c, stop.get_token(), {.Interval = std::chrono::hours(24)});
            FAIL();
        } catch (const TimeoutError&) {
            FAIL() << "an interrupt must not read as a time-out";
        } catch (const std::exception& e) {
            EXPECT_NE(zelk::find_in_chain<zelk::CanceledError>(e), nullptr) << e.what();
        }
        EXPECT_TRUE(stop.stop_requested());
    }
}

TEST(Wait, GivenStateIsCheckedFirst) {
    int fetched = 0;
    auto got = Wait<int>({}, {}, {.What = "x"}, 5, [&](std::stop_token) { return ++fetched; },
                         [](const int& v, std::string&) { return v == 5; });
    EXPECT_EQ(got, 5);
    EXPECT_EQ(fetched, 0);
}
