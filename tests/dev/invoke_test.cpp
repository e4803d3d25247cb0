/*
 * Checks how a local invocation becomes an HTTP request or a docker exec, and how the answer comes
 * back. BuildRequest is tested without a server, with a fixed clock and a table of triggers;
 * Invoke then runs against a fake HTTP server, and InvokeSchedule against a fake docker that
 * records its argument lists. An answer, even a failing one, is expected as a result, while bad
 * input, a refused connection and cancellation are expected to throw.
 */
#include "dev/invoke.hpp"

#include <gtest/gtest.h>

#include "support/fake_api.hpp"
#include "support/fake_docker.hpp"
#include "util/timefmt.hpp"

namespace zelk::test {
namespace {

using Headers = std::map<std::string, std::string>;

TEST(BuildRequestTest, ShapesPerTrigger) {
    // Ids and times are derived from Now, so a fixed instant makes them exact. The queue id is the
    // time in milliseconds plus -0; the schedule id appends six zeros to the milliseconds, which
    // gives nanoseconds.
    auto now = *util::parseRFC3339("2026-01-01T00:00:00Z");
    const std::string ms = "1767225600000";
    const std::string ceTime = "2026-01-01T00:00:00Z";
    struct Case {
        std::string name;
        dev::InvokeOptions in;
        std::string method, url;
        // An empty optional means no body at all, which differs from the queue default of {}.
        std::optional<std::string> body;
        Headers headers;
    } cases[] = {
        {"http without event or method", {.URL = "http://h:1", .Trigger = "http"}, "GET", "http://h:1/", {}, {}},
        {"http with an event",
         {.URL = "http://h:1/", .Trigger = "http", .Event = "{ \"a\" : [1, \"x y\"] }", .Path = "hook"},
         "POST", "http://h:1/hook", R"({"a":[1,"x y"]})", {{"Content-Type", "application/json"}}},
        {"http method upper-cased, unknown trigger as http",
         {.URL = "http://h:1//", .Trigger = "workflow", .Method = "put", .Path = "/a?b=1"},
         "PUT", "http://h:1/a?b=1", {}, {}},
        {"an event of blanks is none", {.URL = "http://h:1", .Trigger = "http", .Event = "  \n"}, "GET",
         "http://h:1/", {}, {}},
        {"queue without event or stream",
         {.URL = "http://h:1", .Trigger = "queue", .Method = "GET"},
         "POST", "http://h:1/", "{}",
         {{"Content-Type", "application/json"},
          {"Ce-Specversion", "1.0"},
          {"Ce-Type", "zelk.queue.message"},
          {"Ce-Source", "/redisstream/dev/zelk-dev"},
          {"Ce-Id", ms + "-0"},
          {"Ce-Time", ceTime},
          {"X-Zelk-Delivery-Attempt", "1"}}},
        {"queue with a stream and an extra header replacing one of its own",
         {.URL = "http://h:1", .Trigger = "queue", .Event = "[1]", .Stream = "orders",
          .Headers = {{"x-zelk-delivery-attempt", "3"}, {"CONTENT-type", "text/plain"}}},
         "POST", "http://h:1/", "[1]",
         {{"Content-Type", "text/plain"},
          {"Ce-Specversion", "1.0"},
          {"Ce-Type", "zelk.queue.message"},
          {"Ce-Source", "/redisstream/orders/zelk-dev"},
          {"Ce-Id", ms + "-0"},
          {"Ce-Time", ceTime},
          {"X-Zelk-Delivery-Attempt", "3"}}},
        {"schedule", {.URL = "http://h:1", .Trigger = "schedule", .Method = "DELETE"}, "POST", "http://h:1/",
         R"({"trigger":"schedule"})", {{"Content-Type", "application/json"}, {"X-Zelk-Trigger", "schedule"}}},
        {"schedule as a CloudEvent",
         {.URL = "http://h:1", .Trigger = "schedule", .Event = "{}", .CloudEventSchedule = true},
         "POST", "http://h:1/", "{}",
         {{"Content-Type", "application/json"},
          {"Ce-Specversion", "1.0"},
          {"Ce-Type", "zelk.schedule.tick"},
          {"Ce-Source", "/zelk/schedule"},
          {"Ce-Id", "zelk-dev-" + ms + "000000"},
          {"Ce-Time", ceTime}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.in.Now = now;
        dev::InvokeRequest r = dev::BuildRequest(c.in);
        EXPECT_EQ(r.Method, c.method);
        EXPECT_EQ(r.URL, c.url);
        EXPECT_EQ(r.Body, c.body);
        // The whole map is compared, so a header too many fails as well. Extra headers match
        // without regard to letter case: CONTENT-type replaces the value under Content-Type and
        // adds no second entry.
        EXPECT_EQ(r.Headers, c.headers);
    }
}

TEST(BuildRequestTest, InvalidEvent) {
    try {
        dev::BuildRequest({.URL = "http://h", .Trigger = "http", .Event = "{x"});
        // FAIL records the failure and returns from the test without throwing, so the catch below
        // does not see it.
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("--event is not valid JSON: ")) << e.what();
    }
}

TEST(InvokeTest, SendsTheRequestAndReturnsAnyStatus) {
    FakeAPI api;
    api.On("POST", "/hook", Reply::json(503, R"({"busy":true})").header("X-Run", "7"));
    dev::InvokeResult r = dev::Invoke({}, {.URL = api.APIURL(), .Trigger = "http", .Event = "{\"a\": 1}", .Path = "hook",
                                           .Headers = {{"X-Extra", "v"}}});
    // A 503 arrives as an ordinary result and does not throw.
    EXPECT_EQ(r.Status, 503);
    EXPECT_EQ(r.Body, R"({"busy":true})");
    EXPECT_EQ(r.Headers["X-Run"], "7");
    EXPECT_FALSE(r.Cut);
    Recorded got = api.Last();
    // The event was given with a space after the colon; it is sent in compact form.
    EXPECT_EQ(got.Body, R"({"a":1})");
    EXPECT_EQ(got.Header("Content-Type"), "application/json");
    EXPECT_EQ(got.Header("X-Extra"), "v");
    EXPECT_FALSE(got.HasHeader("Authorization"));
}

TEST(InvokeTest, LongAnswersAreCutAndSaySo) {
    FakeAPI api;
    // The stream is 100 bytes over the limit: the body must stop at exactly maxInvokeBody, and Cut
    // tells the caller that the answer went on.
    api.On("GET", "/", Reply::stream(dev::maxInvokeBody + 100));
    dev::InvokeResult r = dev::Invoke({}, {.URL = api.APIURL(), .Trigger = "http"});
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(static_cast<int64_t>(r.Body.size()), dev::maxInvokeBody);
    EXPECT_TRUE(r.Cut);
}

TEST(InvokeTest, NoServerListening) {
    std::string url = "http://127.0.0.1:" + std::to_string(closedPort());
    try {
        dev::Invoke({}, {.URL = url, .Trigger = "http"});
        FAIL() << "no error";
    } catch (const std::exception& e) {
        std::string text = e.what();
        // The address in the message ends with the slash added to the bare base URL. The text
        // between this prefix and the closing hint is left open.
        EXPECT_TRUE(text.starts_with("invoke " + url + "/: ")) << text;
        EXPECT_TRUE(text.ends_with(" (is `zelk dev` running?)")) << text;
    }
}

TEST(InvokeScheduleTest, TickInTheContainer) {
    FakeDocker docker;
    dev::InvokeResult ok = dev::InvokeSchedule({}, docker, "zelk-dev-x-abc123");
    EXPECT_EQ(ok.Status, 200);
    EXPECT_EQ(docker.Calls().back(),
              (std::vector<std::string>{"exec", "-e", "ZELK_TRIGGER=schedule", "zelk-dev-x-abc123", "/zelk/zelk-wrapper"}));
    // A non-zero exit of the command becomes status 500 with the exit text as the body; success,
    // as above, becomes 200.
    docker.Script = [](const std::vector<std::string>&) { return 2; };
    dev::InvokeResult failed = dev::InvokeSchedule({}, docker, "c");
    EXPECT_EQ(failed.Status, 500);
    EXPECT_EQ(failed.Body, "exit status 2");
    std::stop_source stop;
    stop.request_stop();
    // The script still returns 2 here, so cancellation has to win over the exit status: it must
    // throw and not turn into a 500.
    EXPECT_THROW(dev::InvokeSchedule(stop.get_token(), docker, "c"), CanceledError);
}

}  // namespace
}  // namespace zelk::test
