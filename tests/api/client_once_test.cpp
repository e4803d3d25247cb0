// A request that changes something goes out once, the transport's own resends included: a
// server that reads it on a connection kept alive from an earlier request, or after a redirect,
// and closes without answering sees it once, and the error says it may have been carried out;
// so does a stop after it went out, and a gateway's 502 or 504. What never left (a proxy that
// refused the tunnel) says nothing of the kind. Reads, and requests marked for retry, are still
// sent again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "support/api_fixture.hpp"
#include "support/closing_server.hpp"
#include "support/test_app.hpp"
#include "util/json.hpp"

using zelk::Json;
using zelk::api::APIError;
using zelk::api::BodyStream;
using zelk::api::Carried;
using zelk::api::NetworkError;
using zelk::api::Request;
using zelk::test::ClosingServer;

namespace {

// Sends r, which must fail as a request that went out and whose answer was lost, named by the
// address it was made to.
void expectLost(const zelk::api::Client& client, const Request& r, const std::string& url) {
    try {
        client.do_({}, r);
        ADD_FAILURE() << "no error";
    } catch (const NetworkError& e) {
        EXPECT_EQ(e.Did, Carried::Maybe);
        EXPECT_EQ(std::string(e.what()), r.Method + " " + url + ": Empty reply from server");
    }
}

}  // namespace

TEST(ClientOnce, LostAnswerIsNotSentAgain) {
    ZELK_NEEDS_CLOSING_SERVER();
    struct Case {
        const char* name;
        std::string method;
        bool streamed;
    };
    for (const Case& c : {Case{"JSON POST", "POST", false}, Case{"PATCH", "PATCH", false}, Case{"streamed POST", "POST", true}}) {
        SCOPED_TRACE(c.name);
        ClosingServer srv(zelk::test::dropFirst(c.method, "/api/make"));
        srv.On("GET", "/api/ready", 200, "{}");
        srv.On(c.method, "/api/make", 201, R"({"id":"m-2"})");
        auto client = zelk::api::New({.APIURL = srv.URL()});
        client.do_({}, {.Method = "GET", .Path = "/ready"});  // leaves a connection to reuse

        auto opens = std::make_shared<int>(0);
        Request r{.Method = c.method, .Path = "/make", .Body = Json{{"name", "x"}}};
        if (c.streamed) r.Stream = zelk::test::textStream("hello", opens);
        expectLost(client, r, srv.URL() + "/api/make");
        EXPECT_EQ(srv.Count(c.method, "/api/make"), 1);
        if (c.streamed) {
            EXPECT_EQ(*opens, 1);
            EXPECT_EQ(srv.Requests().back().Body, "hello");
        }

        // The next one is answered, and the client goes on as before.
        Json out;
        client.do_({}, r, &out);
        EXPECT_EQ(out["id"], "m-2");
        EXPECT_EQ(srv.Count(c.method, "/api/make"), 2);
    }
}

TEST(ClientOnce, ReadsAndRetriedRequestsAreStillSentAgain) {
    ZELK_NEEDS_CLOSING_SERVER();
    struct Case {
        const char* name;
        Request r;
    };
    const Case cases[] = {
        {"GET", {.Method = "GET", .Path = "/make"}},
        {"POST marked for retry", {.Method = "POST", .Path = "/make", .Body = Json{{"name", "x"}}, .Retry = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClosingServer srv(zelk::test::dropFirst(c.r.Method, "/api/make"));
        srv.On("GET", "/api/ready", 200, "{}");
        srv.On(c.r.Method, "/api/make", 200, R"({"id":"m-2"})");
        auto client = zelk::api::New({.APIURL = srv.URL(), .Sleep = [](std::stop_token, zelk::Duration) {}});
        client.do_({}, {.Method = "GET", .Path = "/ready"});
        Json out;
        client.do_({}, c.r, &out);
        EXPECT_EQ(out["id"], "m-2");
        EXPECT_EQ(srv.Count(c.r.Method, "/api/make"), 2);
    }
}

// A redirect that keeps the method (307, 308) is followed on a connection of its own: the
// server that drops the redirected request sees it once, whatever the redirect's connection
// did, and the error names the request as it was made.
TEST(ClientOnce, EveryHopOfARedirectGoesOutOnce) {
    ZELK_NEEDS_CLOSING_SERVER();
    struct Case {
        const char* name;
        std::string method;
        int status;
        std::string location;  // below /api
        bool streamed;
    };
    const Case cases[] = {
        {"307 to the same path", "POST", 307, "/make?r=1", false},
        {"308 to a moved path", "POST", 308, "/v2/make", false},
        {"307 of a streamed body", "POST", 307, "/make?r=1", true},
        {"308 of a PATCH", "PATCH", 308, "/v2/make", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string hop2 = "/api" + c.location;
        ClosingServer srv([hop2](const zelk::test::Seen& r) { return r.Path + (r.Query.empty() ? "" : "?" + r.Query) == hop2; });
        srv.On("GET", "/api/ready", 200, "{}");
        srv.On(c.method, "/api/make", c.status, "", "Location: " + hop2 + "\r\n");
        auto client = zelk::api::New({.APIURL = srv.URL(), .Token = "t"});
        client.do_({}, {.Method = "GET", .Path = "/ready"});

        auto opens = std::make_shared<int>(0);
        Request r{.Method = c.method, .Path = "/make", .Body = Json{{"name", "x"}}};
        if (c.streamed) r.Stream = zelk::test::textStream("hello", opens);
        expectLost(client, r, srv.URL() + "/api/make");
        const auto seen = srv.Requests();
        ASSERT_EQ(seen.size(), 3u);  // the GET, the first hop, the redirected hop once
        EXPECT_EQ(seen[2].Method, c.method);
        EXPECT_TRUE(seen[2].Dropped);
        EXPECT_NE(seen[2].Connection, seen[1].Connection);
        EXPECT_EQ(seen[2].Body, c.streamed ? "hello" : R"({"name":"x"})");
        if (c.streamed) {
            EXPECT_EQ(*opens, 2);
        }
    }
}

// The program follows a request's redirects as the transport would: the same request after 307
// and 308, a GET without the body after 303 (and after 301 or 302 to a POST), and the token only
// to the first hop's scheme, host and port.
TEST(ClientOnce, ARedirectIsFollowedAsTheTransportWould) {
    ZELK_NEEDS_CLOSING_SERVER();
    struct Case {
        int status;
        bool otherHost;
        std::string method;  // of the second hop
        bool body, token;
    };
    const Case cases[] = {
        {307, false, "POST", true, true},
        {308, true, "POST", true, false},
        {303, false, "GET", false, true},
        {302, false, "GET", false, true},
        {301, true, "GET", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << (c.otherHost ? " to another host" : ""));
        ClosingServer srv([](const zelk::test::Seen&) { return false; });
        const std::string port = srv.URL().substr(srv.URL().rfind(':') + 1);
        const std::string to = (c.otherHost ? "http://localhost:" + port : "") + "/api/made";
        srv.On("POST", "/api/make", c.status, "", "Location: " + to + "\r\n");
        srv.On(c.method, "/api/made", 200, R"({"id":"m-1"})");
        auto client = zelk::api::New({.APIURL = srv.URL(), .Token = "t"});
        Json out;
        client.do_({}, {.Method = "POST", .Path = "/make", .Body = Json{{"name", "x"}}}, &out);
        EXPECT_EQ(out["id"], "m-1");
        const auto seen = srv.Requests();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].Method, c.method);
        EXPECT_EQ(seen[1].Body, c.body ? R"({"name":"x"})" : "");
        EXPECT_EQ(seen[1].Head.find("Authorization: Bearer t") != std::string::npos, c.token) << seen[1].Head;
        EXPECT_EQ(seen[1].Head.find("Content-Type: application/json") != std::string::npos, c.body) << seen[1].Head;
    }
}

// Through a proxy: a request the proxy passed on and whose answer it lost may have been carried
// out, and a redirect's second hop goes out once there too; a request that never left the
// machine (the tunnel refused, or closed before TLS) may not.
TEST(ClientOnce, AProxyCountsOnlyWhatItPassedOn) {
    ZELK_NEEDS_CLOSING_SERVER();
    ClosingServer proxy([](const zelk::test::Seen& r) { return r.Path == "/api/make" && r.Query == "r=1"; });
    proxy.On("POST", "/api/make", 307, "", "Location: /api/make?r=1\r\n");
    proxy.On("CONNECT", "refused.zelk.test:443", 403, "");
    proxy.On("CONNECT", "closed.zelk.test:443", 200, "");
    zelk::test::EnvGuard noProxy("NO_PROXY", nullptr), noProxyLower("no_proxy", nullptr);
    zelk::test::EnvGuard http("HTTP_PROXY", proxy.URL().c_str()), https("HTTPS_PROXY", proxy.URL().c_str());

    auto passed = zelk::api::New({.APIURL = "http://api.zelk.test"});
    expectLost(passed, {.Method = "POST", .Path = "/make", .Body = Json{{"name", "x"}}}, "http://api.zelk.test/api/make");
    EXPECT_EQ(proxy.Count("POST", "/api/make"), 2);  // the first hop and the redirected one, once

    // A request without a body went out with its header alone: the CONNECT's must not count.
    for (const char* host : {"refused.zelk.test", "closed.zelk.test"}) {
        for (const bool body : {true, false}) {
            SCOPED_TRACE(std::string(host) + (body ? "" : ", no body"));
            auto never = zelk::api::New({.APIURL = std::string("https://") + host});
            Request r{.Method = "POST", .Path = "/make"};
            if (body) r.Body = Json{{"name", "x"}};
            try {
                never.do_({}, r);
                ADD_FAILURE() << "no error";
            } catch (const NetworkError& e) {
                EXPECT_EQ(e.Did, Carried::No) << e.what();
            }
        }
    }
}

// A gateway that lost the server's answer (502) or gave up on it (504) passed the request on;
// 429 and 503 say it was not taken, and a read is simply retried.
TEST(ClientOnce, AGatewayThatLostTheAnswerMayHaveHadItCarriedOut) {
    struct Case {
        std::string method;
        int status;
        bool mayHaveRun;
    };
    const Case cases[] = {{"POST", 502, true}, {"POST", 504, true}, {"PATCH", 502, true},
                          {"POST", 503, false}, {"POST", 429, false}, {"GET", 502, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.status);
        zelk::test::ApiFixture f;
        f.api.On(c.method, "/make", zelk::test::Reply::json(c.status, R"({"message":"upstream"})"));
        try {
            f.client.do_(f.ctx, {.Method = c.method, .Path = "/make", .Body = Json{{"name", "x"}}});
            ADD_FAILURE() << "no error";
        } catch (const APIError& e) {
            EXPECT_EQ(e.Did, c.mayHaveRun ? Carried::Maybe : Carried::No);
            EXPECT_EQ(zelk::api::lostAfterSending(e).has_value(), c.mayHaveRun);
        }
        EXPECT_EQ(f.api.Count(c.method, "/make"), c.method == "GET" ? 4 : 1);
    }
}

// A stop is not proof that nothing went out: once the request went out whole, a stop says the
// server may have carried it out, as a lost answer does. A client that awaits the answer after a
// stop takes it when it comes in time, and otherwise ends at its limit or at a second stop. The
// long waits are never reached: a second stop ends the wait long before the transfer's own limit.
TEST(ClientOnce, AStopAfterTheRequestWentOutMayHaveHadItCarriedOut) {
    using namespace std::chrono_literals;
    constexpr zelk::Duration kLong = 10min;
    struct Case {
        const char* name;
        zelk::Duration await;  // after the stop; zero: none
        enum { Late, Never, StatusOnly } answer;  // 300 ms after the stop, never, or its status alone
        bool again;            // a second stop 200 ms after the first
        bool answered;
        Carried did = Carried::Maybe;
    };
    const Case cases[] = {
        {"no wait after the stop", 0s, Case::Late, false, false},
        {"the answer in time", kLong, Case::Late, false, true},
        {"no answer within the wait", 500ms, Case::Never, false, false},
        {"a second stop", kLong, Case::Never, true, false},
        {"its status, then nothing within the wait", 500ms, Case::StatusOnly, false, false, Carried::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zelk::test::ApiFixture f(zelk::test::ApiFixture::Once);
        std::stop_source stop, again;
        std::atomic<bool> stopped{false};
        f.api.OnFunc("POST", "/make", [&](const zelk::test::Recorded&) {
            stop.request_stop();
            stopped = true;
            auto reply = zelk::test::Reply::json(201, R"({"id":"m-1"})");
            if (c.answer == Case::Late) return reply.delay(300ms);
            return c.answer == Case::Never ? reply.delay(std::chrono::duration_cast<std::chrono::milliseconds>(kLong)) : reply.hold();
        });
        std::thread second([&] {
            while (!stopped) std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(200ms);
            if (c.again) again.request_stop();
        });
        // The transfer's limit is longer than the test may take: only the second stop ends the wait.
        auto base = zelk::api::New({.APIURL = f.api.APIURL(),
                                    .HTTPClient = std::make_shared<zelk::api::HTTPSettings>(zelk::api::HTTPSettings{kLong}),
                                    .Retries = -1});
        auto client = c.await > 0s ? base.WithAnswerAfterStop(c.await, again.get_token()) : base;
        Json out;
        const auto start = std::chrono::steady_clock::now();
        try {
            client.do_(stop.get_token(), {.Method = "POST", .Path = "/make", .Body = Json{{"name", "x"}}}, &out);
            EXPECT_TRUE(c.answered);
            EXPECT_EQ(out["id"], "m-1");
        } catch (const NetworkError& e) {
            EXPECT_FALSE(c.answered);
            EXPECT_EQ(e.Did, c.did);
            EXPECT_EQ(std::string(e.what()), "POST " + f.api.APIURL() + "/make: context canceled");
        }
        if (c.again) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, 2min);
        }
        second.join();
        EXPECT_EQ(f.api.Count("POST", "/make"), 1);
    }

    // Stopped before it went out: nothing may have been made.
    zelk::test::ApiFixture f(zelk::test::ApiFixture::Once);
    std::stop_source stop;
    stop.request_stop();
    try {
        f.client.do_(stop.get_token(), {.Method = "POST", .Path = "/make", .Body = Json{{"name", "x"}}});
        ADD_FAILURE() << "no error";
    } catch (const NetworkError& e) {
        EXPECT_EQ(e.Did, Carried::No);
    }
    EXPECT_EQ(f.api.Count("POST", "/make"), 0);
}
