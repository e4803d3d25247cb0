// A request that changes something goes out once, the transport's own resends included: a
// server that reads it on a connection kept alive from an earlier request and closes without
// answering sees it once, and the error says it may have been carried out. Reads, and requests
// marked for retry, are still sent again.
#include <gtest/gtest.h>

#include <memory>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "support/closing_server.hpp"
#include "util/json.hpp"

using zelk::Json;
using zelk::api::BodyStream;
using zelk::api::NetworkError;
using zelk::api::Request;
using zelk::test::ClosingServer;

namespace {

// A body read while it is sent, counting its opens.
BodyStream helloStream(int& opens) {
    return {.Size = 5, .Open = [&opens]() -> BodyStream::Reader {
                opens++;
                auto at = std::make_shared<size_t>(0);
                return [at](char* buf, size_t n) {
                    static const std::string text = "hello";
                    size_t take = std::min(n, text.size() - *at);
                    text.copy(buf, take, *at);
                    *at += take;
                    return take;
                };
            }};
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

        int opens = 0;
        Request r{.Method = c.method, .Path = "/make", .Body = Json{{"name", "x"}}};
        if (c.streamed) r.Stream = helloStream(opens);
        try {
            client.do_({}, r);
            ADD_FAILURE() << "no error";
        } catch (const NetworkError& e) {
            EXPECT_TRUE(e.MayHaveRun);
            EXPECT_EQ(std::string(e.what()), c.method + " " + srv.URL() + "/api/make: Empty reply from server");
        }
        EXPECT_EQ(srv.Count(c.method, "/api/make"), 1);
        if (c.streamed) {
            EXPECT_EQ(opens, 1);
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
