// Every request follows a redirect by one rule, whatever its method and body, and the error of a
// request that made something carries what the server did with it through every hop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "support/api_fixture.hpp"
#include "util/json.hpp"

using zelk::Json;
using zelk::api::APIError;
using zelk::api::BodyStream;
using zelk::api::Carried;
using zelk::api::NetworkError;
using zelk::api::Request;
using zelk::test::Reply;

namespace {

Reply redirect(int status, const std::string& to) { return Reply::json(status, "").header("Location", to); }

// What the server did, as the request's error says.
Carried verdictOf(const zelk::api::Client& client, std::stop_token ctx, const Request& r) {
    try {
        client.do_(ctx, r);
    } catch (const zelk::api::RequestError& e) {
        const auto lost = zelk::api::lostAfterSending(e);
        EXPECT_EQ(lost ? lost->Did : Carried::No, e.Did) << e.what();
        return e.Did;
    }
    ADD_FAILURE() << "no error";
    return Carried::No;
}

}  // namespace

// 307 and 308 send the request again whole, a streamed body opened again from its start; 303 asks
// for a GET without a body, whatever the method; 301 and 302 turn a POST into a GET and send any
// other request again whole.
TEST(ClientRedirects, EveryRequestFollowsOneRule) {
    enum BodyKind { None, JSONBody, RawBody, Streamed };
    struct Case {
        std::string method;
        BodyKind body;
        int status;
        std::string next;  // the second hop's method
    };
    const Case cases[] = {
        {"PUT", JSONBody, 301, "PUT"},    {"PUT", JSONBody, 302, "PUT"},   {"PUT", JSONBody, 303, "GET"},
        {"PUT", JSONBody, 307, "PUT"},    {"PUT", JSONBody, 308, "PUT"},   {"PUT", Streamed, 301, "PUT"},
        {"PUT", Streamed, 303, "GET"},    {"PUT", RawBody, 302, "PUT"},    {"DELETE", None, 303, "GET"},
        {"DELETE", None, 307, "DELETE"},  {"GET", None, 301, "GET"},       {"POST", JSONBody, 302, "GET"},
        {"POST", Streamed, 301, "GET"},   {"POST", Streamed, 308, "POST"}, {"PATCH", JSONBody, 301, "PATCH"},
        {"PATCH", JSONBody, 303, "GET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.body << " answered " << c.status);
        zelk::test::ApiFixture f;
        f.api.On(c.method, "/from", redirect(c.status, "/api/to?hop=2"));
        f.api.On(c.next, "/to", Reply::json(200, R"({"ok":true})"));
        auto opens = std::make_shared<int>(0);
        Request r{.Method = c.method, .Path = "/from"};
        std::string sent;
        if (c.body == JSONBody) r.Body = Json{{"rules", Json::array({"a"})}}, sent = R"({"rules":["a"]})";
        if (c.body == RawBody) r.Raw = "0123456789", sent = "0123456789";
        if (c.body == Streamed) r.Stream = zelk::test::textStream("hello", opens), sent = "hello";
        Json out;
        f.client.do_(f.ctx, r, &out);
        EXPECT_EQ(out["ok"], true);

        const auto seen = f.api.Requests();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].Method, c.next);
        EXPECT_EQ(seen[1].RawQuery, "hop=2");
        const bool resent = c.next == c.method && c.method != "GET";
        EXPECT_EQ(seen[1].Body, resent ? sent : "");
        EXPECT_EQ(seen[1].HasHeader("Content-Type"), resent && c.body != None);
        EXPECT_EQ(seen[1].Header("Authorization"), "Bearer t");
        if (c.body == Streamed) {
            EXPECT_EQ(*opens, resent ? 2 : 1);
        }
    }
}

// The token goes only to the first hop's scheme, host and port: another port of the same host is
// another server.
TEST(ClientRedirects, TheTokenStaysWithTheFirstHopsOrigin) {
    zelk::test::FakeAPI other;  // outlives the client, which closes its connection to it first
    zelk::test::ApiFixture f;
    other.On("PUT", "/to", Reply::json(200, "{}"));
    f.api.On("PUT", "/to", Reply::json(200, "{}"));
    struct Case {
        std::string location;
        zelk::test::FakeAPI* server;
        bool token;
    };
    const Case cases[] = {
        {f.api.APIURL() + "/to", &f.api, true},
        {"/api/to", &f.api, true},
        {"http://127.0.0.1:" + std::to_string(other.Port()) + "/api/to", &other, false},
        {"http://localhost:" + std::to_string(f.api.Port()) + "/api/to", &f.api, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        f.api.On("PUT", "/from", redirect(307, c.location));
        f.client.do_(f.ctx, {.Method = "PUT", .Path = "/from", .Body = Json{{"a", 1}}});
        const auto hop = c.server->Last();
        EXPECT_EQ(hop.Path, "/to");
        EXPECT_EQ(hop.Body, R"({"a":1})");
        EXPECT_EQ(hop.HasHeader("Authorization"), c.token);
    }
}

// A redirect that cannot be followed fails naming where it pointed, and a loop ends after ten
// hops; a document (outside the API) follows https alone, an API request http or https.
TEST(ClientRedirects, WhatIsNotFollowedFails) {
    zelk::test::ApiFixture f;
    // Twelve hops of a loop, then an answer that a client without a limit would take.
    for (const auto& [method, status] : {std::pair<std::string, int>{"GET", 302}, {"POST", 307}}) {
        std::vector<Reply> loop(12, redirect(status, "/api/loop"));
        loop.push_back(Reply::json(200, "{}"));
        f.api.OnSeq(method, "/loop", loop);
    }
    for (const std::string method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        try {
            f.client.do_(f.ctx, {.Method = method, .Path = "/loop", .Body = Json{{"a", 1}}});
            ADD_FAILURE() << "no error";
        } catch (const NetworkError& e) {
            EXPECT_EQ(std::string(e.what()), method + " " + f.api.APIURL() + "/loop: Maximum (10) redirects followed");
        }
        EXPECT_EQ(f.api.Count(method, "/loop"), 11);
    }

    const std::string plain = f.api.URL() + "/plain";
    f.api.On("GET", "/doc", redirect(302, plain));
    f.api.On("GET", "/ftp", redirect(302, "ftp://files.zelk.test/x"));
    f.api.OnOther([](const zelk::test::Recorded&) { return Reply::json(200, R"({"ok":true})"); });
    auto doc = zelk::api::NewDocumentClient(f.api.APIURL() + "/doc", {});
    const struct {
        const zelk::api::Client* client;
        std::string path, error;
    } refused[] = {
        {&doc, "", "GET " + f.api.APIURL() + "/doc: the redirect to \"" + plain + "\" is not followed: its scheme is not https"},
        {&f.client, "/ftp", "GET " + f.api.APIURL() + "/ftp: the redirect to \"ftp://files.zelk.test/x\" is not followed: "
                                                        "its scheme is not http or https"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        try {
            c.client->do_(f.ctx, {.Method = "GET", .Path = c.path});
            ADD_FAILURE() << "no error";
        } catch (const NetworkError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    EXPECT_EQ(f.api.Count("GET", "/plain"), 0);
    Json out;
    f.client.do_(f.ctx, {.Method = "GET", .Path = "/doc"}, &out);  // the API follows http
    EXPECT_EQ(out["ok"], true);
}

// Each hop adds what it tells of the server: a 2xx status or a 303 says the request was carried
// out, whatever broke off after; a 301 or 302 to a POST, a gateway's 502 or 504, or a request
// that went out whole with no status back says it may have been; a 307 or 308 is the next hop's
// to judge, and 429, 503 and other errors say it was not.
TEST(ClientRedirects, WhatTheServerDidTravelsWithTheError) {
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(zelk::test::closedPort()) + "/api/made";
    auto cutAnswer = [] {
        Reply r = Reply::pieces({{"{\"data\":"}}, "application/json").cut();
        r.Status = 201;
        return r;
    };
    struct Case {
        const char* name;
        std::vector<Reply> hops;  // the answers to /make, then /made
        Carried did;
    };
    const Case cases[] = {
        {"a 201 cut short", {cutAnswer()}, Carried::Yes},
        {"a 303 to nowhere", {redirect(303, nowhere)}, Carried::Yes},
        {"a 303 then a 404", {redirect(303, "/api/made"), Reply::json(404, "{}")}, Carried::Yes},
        {"a 307 then a 201 cut short", {redirect(307, "/api/made"), cutAnswer()}, Carried::Yes},
        {"a 302 to nowhere", {redirect(302, nowhere)}, Carried::Maybe},
        {"a 307 then a 504", {redirect(307, "/api/made"), Reply::json(504, "{}")}, Carried::Maybe},
        {"a 307 to nowhere", {redirect(307, nowhere)}, Carried::No},
        {"a 308 then a 503", {redirect(308, "/api/made"), Reply::json(503, "{}")}, Carried::No},
        {"a 429", {Reply::json(429, "{}")}, Carried::No},
        {"a 422", {Reply::json(422, R"({"message":"bad"})")}, Carried::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zelk::test::ApiFixture f(zelk::test::ApiFixture::Once);
        f.api.On("POST", "/make", c.hops[0]);
        if (c.hops.size() > 1) {
            f.api.On("POST", "/made", c.hops[1]);
            f.api.On("GET", "/made", c.hops[1]);
        }
        EXPECT_EQ(verdictOf(f.client, f.ctx, {.Method = "POST", .Path = "/make", .Body = Json{{"a", 1}}}), c.did);
        EXPECT_EQ(f.api.Count("POST", "/make"), 1);
    }
}

// A stop between hops ends the request with what the server did so far: after a 303 it made the
// thing, after a 307 nothing, and the next hop does not go out. A request that awaits its answer
// after a stop follows the 303 to the record it names; a 307's next hop still does not go out.
TEST(ClientRedirects, AStopBetweenHops) {
    using namespace std::chrono_literals;
    struct Case {
        int status;
        bool await;
        Carried did;
        bool followed;
    };
    const Case cases[] = {{303, false, Carried::Yes, false}, {307, false, Carried::No, false},
                          {303, true, Carried::Yes, true}, {307, true, Carried::No, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << (c.await ? ", the answer awaited" : ""));
        zelk::test::ApiFixture f(zelk::test::ApiFixture::Once);
        std::stop_source stop;
        f.api.OnFunc("POST", "/make", [&](const zelk::test::Recorded&) {
            stop.request_stop();
            return redirect(c.status, "/api/made");
        });
        f.api.On("GET", "/made", Reply::json(200, R"({"id":"m-1"})"));
        f.api.On("POST", "/made", Reply::json(201, R"({"id":"m-1"})"));
        auto client = c.await ? f.client.WithAnswerAfterStop(10min, {}) : f.client;
        Json out;
        const Request r{.Method = "POST", .Path = "/make", .Body = Json{{"a", 1}}};
        if (c.followed) {
            client.do_(stop.get_token(), r, &out);
            EXPECT_EQ(out["id"], "m-1");
        } else {
            EXPECT_EQ(verdictOf(client, stop.get_token(), r), c.did);
        }
        EXPECT_EQ(f.api.Count("GET", "/made") + f.api.Count("POST", "/made"), c.followed ? 1 : 0);
    }
}

// "Went out" counts the body: a stop while the body is still being sent leaves nothing made.
TEST(ClientRedirects, ARequestWhoseBodyDidNotGoOutWholeWasNotCarriedOut) {
    zelk::test::ApiFixture f(zelk::test::ApiFixture::Once);
    f.api.On("POST", "/make", Reply::json(201, "{}"));
    std::stop_source stop;
    constexpr int64_t kSize = 64 << 20;
    auto calls = std::make_shared<int>(0);
    Request r{.Method = "POST", .Path = "/make"};
    r.Stream = {.Size = kSize, .Open = [calls, &stop]() -> BodyStream::Reader {
                    return [calls, &stop](char* buf, size_t n) {
                        if (++*calls == 2) stop.request_stop();
                        std::fill(buf, buf + n, 'x');
                        return n;
                    };
                }};
    EXPECT_EQ(verdictOf(f.client, stop.get_token(), r), Carried::No);
}
