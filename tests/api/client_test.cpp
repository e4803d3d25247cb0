/*
 * Checks the API client from end to end: address building, request encoding, answer targets,
 * retries, stops, size limits, downloads and connection reuse. Most tests script answers on a fake
 * HTTP server, send requests through a real client, then compare what came back with what the
 * server recorded. The fixture ties the two together and records each retry pause instead of
 * sleeping, so waits can be compared exactly. Tests that need a real clock, a refused connection
 * or special settings build their own client. Answers must be scripted before the request that
 * needs them, and counts add up over the life of one fixture.
 */
#include <gtest/gtest.h>

#ifdef __linux__
#include <malloc.h>  // mallinfo2
#endif

#include <fstream>
#include <sstream>
#include <thread>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "cmd/root/errors.hpp"
#include "support/api_fixture.hpp"
#include "support/fake_api.hpp"
#include "support/error_text.hpp"
#include "util/json.hpp"

using zelk::test::errorText;

using namespace std::chrono_literals;
using zelk::Duration;
using zelk::Json;
using zelk::api::APIError;
using zelk::api::Client;
using zelk::api::Download;
using zelk::api::NetworkError;
using zelk::api::Options;
using zelk::api::Request;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

// A client whose sleeps are recorded and return at once (still ending on stop).
using ClientFixture = zelk::test::ApiFixture;

}  // namespace

TEST(ClientAddress, NormalizeAPIURL) {
    struct Case { const char* in; const char* want; };
    const Case cases[] = {
        {"zelk.example.com", "https://zelk.example.com/api"},
        {"  zelk.example.com/  ", "https://zelk.example.com/api"},
        {"HTTPS://zelk.example.com/api/", "https://zelk.example.com/api"},
        {"http://localhost:8080/base", "http://localhost:8080/base/api"},
        {"https://h/api", "https://h/api"},
        {"https://h//", "https://h/api"},
        {"https://h/x?tenant=a#frag", "https://h/x/api?tenant=a"},
    };
    for (const auto& c : cases) EXPECT_EQ(zelk::api::NormalizeAPIURL(c.in).String(), c.want) << c.in;

    // Each message quotes the input as the user typed it. An input of blanks alone has its own
    // message, as there is nothing useful to quote; the last two rows also carry the parser's
    // reason inside the outer text.
    struct Bad { const char* in; const char* msg; };
    const Bad bad[] = {
        {"   ", "the Zelk API URL is empty"},
        {"ftp://h", "invalid Zelk API URL \"ftp://h\": scheme must be http or https"},
        {"https://", "invalid Zelk API URL \"https://\": host is empty"},
        {"https://a b", "invalid Zelk API URL \"https://a b\": parse \"https://a b\": invalid character \" \" in host name"},
        {"https://h:x1", "invalid Zelk API URL \"https://h:x1\": parse \"https://h:x1\": invalid port \":x1\" after host"},
    };
    for (const auto& b : bad)
        EXPECT_EQ(errorText([&] { zelk::api::NormalizeAPIURL(b.in); }), b.msg) << b.in;
}

TEST(ClientAddress, BaseAndConsoleURL) {
    auto c = zelk::api::New({.APIURL = "https://h.example/base"});
    EXPECT_EQ(c.BaseURL(), "https://h.example/base/api");
    EXPECT_EQ(c.ConsoleURL(), "https://h.example/base");
    EXPECT_EQ(zelk::api::New({.APIURL = "h.example"}).ConsoleURL(), "https://h.example");
}

// An id must stay one path segment, so "/" becomes "%2F" and "%" itself becomes "%25", which keeps
// an id that already looks escaped from being decoded into something else. Dots inside a name are
// harmless and stay, but a segment that is wholly "." or ".." has a meaning of its own in a path,
// and an empty one would vanish, so these are refused as usage errors.
TEST(ClientAddress, SegmentEscapesAndRefusesDotSegments) {
    EXPECT_EQ(zelk::api::segment("abc"), "abc");
    EXPECT_EQ(zelk::api::segment("1/../../projects/X"), "1%2F..%2F..%2Fprojects%2FX");
    EXPECT_EQ(zelk::api::segment("a b?c#d%e"), "a%20b%3Fc%23d%25e");
    EXPECT_EQ(zelk::api::segment("x..y"), "x..y");
    for (const char* bad : {".", "..", ""})
        EXPECT_THROW(zelk::api::segment(bad), zelk::cmd::usageError) << bad;
    EXPECT_EQ(errorText([] { zelk::api::segment(".."); }), "\"..\" is not a valid name or id");
}

TEST(ClientAddress, EscapedSegmentReachesServerAsOneSegment) {
    ClientFixture f;
    f.api.On("DELETE", "/tokens/*", Reply::json(204, ""));
    // The empty braces are a default stop token, which has no stop source behind it, so this
    // request can never be stopped. The "*" in the scripted path matches the whole escaped id,
    // which shows that its slashes did not split it.
    f.client.do_({}, {.Method = "DELETE", .Path = "/tokens/" + zelk::api::segment("1/../../projects/X")});
    auto r = f.api.Last();
    EXPECT_EQ(r.Path, "/tokens/1%2F..%2F..%2Fprojects%2FX");
    // A path the operation escaped itself keeps its escapes; a plain one is escaped.
    f.api.On("GET", "/x/*", Reply::json(200, "{}"));
    // The "%2F" must not be escaped a second time into "%252F", or ids prepared by segment() would
    // reach the server as other names.
    f.client.do_({}, {.Method = "GET", .Path = "/x/a%2Fb"});
    EXPECT_EQ(f.api.Last().Path, "/x/a%2Fb");
    f.client.do_({}, {.Method = "GET", .Path = "/x/a b"});
    EXPECT_EQ(f.api.Last().Path, "/x/a%20b");
}

TEST(ClientRequest, HeadersBodyAndQuery) {
    ClientFixture f(Options{.Token = "tok", .UserAgent = "zelk-cli/1.0 (windows/amd64)"});
    f.api.On("POST", "/things", Reply::json(201, R"({"id":"t1"})"));
    f.api.On("GET", "/things", Reply::json(200, "[]"));
    Json out;
    // The header names are given in lower case and read back below in mixed case, so the checks do
    // not depend on how a name is spelled.
    f.client.do_({}, {.Method = "POST", .Path = "/things",
                      .Query = {{"b", {"2", "x y"}}, {"a", {"1&"}}},
                      .Body = Json{{"name", "n"}},
                      .Headers = {{"x-extra", "1"}, {"authorization", "Basic nope"}}},
                 &out);
    EXPECT_EQ(out["id"], "t1");
    auto r = f.api.Last();
    // Keys are sent in sorted order while the values of one key keep theirs: a comes before b,
    // then b=2 before b=x+y. In a query a space becomes "+", and "&" must become "%26" or it would
    // start a new parameter.
    EXPECT_EQ(r.RawQuery, "a=1%26&b=2&b=x+y");
    EXPECT_EQ(r.Body, R"({"name":"n"})");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("Accept"), "application/json");
    EXPECT_EQ(r.Header("User-Agent"), "zelk-cli/1.0 (windows/amd64)");
    EXPECT_EQ(r.Header("X-Extra"), "1");
    EXPECT_EQ(r.Header("Authorization"), "Bearer tok");  // the client's token wins

    // NoAuth: no bearer token, an extra Authorization header stays.
    f.client.do_({}, {.Method = "GET", .Path = "/things", .Headers = {{"Authorization", "Basic x"}}, .NoAuth = true});
    EXPECT_EQ(f.api.Last().Header("Authorization"), "Basic x");
    // An empty token means no Authorization header at all, rather than a "Bearer" with nothing
    // after it.
    f.client.WithToken("").do_({}, {.Method = "GET", .Path = "/things"});
    EXPECT_FALSE(f.api.Last().HasHeader("Authorization"));

    // A raw body, even an empty one, wins over Body and carries its content type.
    f.api.On("PUT", "/blob", Reply::json(200, ""));
    // The length is given explicitly so that the string is built from a byte count and not from a
    // terminator, as binary data needs. With no ContentType set, a raw body is announced as
    // application/octet-stream.
    f.client.do_({}, {.Method = "PUT", .Path = "/blob", .Body = Json{{"x", 1}}, .Raw = std::string("\x01\x02", 2)});
    EXPECT_EQ(f.api.Last().Body, std::string("\x01\x02", 2));
    EXPECT_EQ(f.api.Last().Header("Content-Type"), "application/octet-stream");
    // What counts is that Raw is set, not that it holds anything: this empty string still makes a
    // body with a content type.
    f.client.do_({}, {.Method = "PUT", .Path = "/blob", .Raw = std::string(), .ContentType = "text/plain"});
    EXPECT_EQ(f.api.Last().Body, "");
    EXPECT_EQ(f.api.Last().Header("Content-Type"), "text/plain");
}

// A body read while it is sent: the same bytes whatever the pieces, read again from the start
// by a retry; a reader that ends early or fails ends the request with its own error, at once.
TEST(ClientRequest, StreamedBody) {
    ClientFixture f;
    // The odd 7 bytes past 3 MiB make sure the last piece is a partial one.
    std::string data(3 * (1 << 20) + 7, '\0');
    // The first term alone would repeat every 256 bytes; the slow second term shifts the pattern
    // every 4099 bytes, so a piece that is lost, repeated or out of place shows up in the
    // comparison.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 31 + i / 4099);
    int opens = 0;
    // Pieces of odd sizes, never more than asked for.
    auto stream = [&](int64_t size, size_t stopAt, size_t breakAt = SIZE_MAX) {
        // stopAt and breakAt are captured by value because the opener and its readers run after
        // this call has returned; data and opens belong to the test and outlive them.
        return zelk::api::BodyStream{.Size = size, .Open = [&, stopAt, breakAt]() -> zelk::api::BodyStream::Reader {
            opens++;
            // Each opening gets its own position starting at 0, which is what lets a retry send
            // the body from the beginning. Copies of one reader share that position through the
            // pointer.
            auto at = std::make_shared<size_t>(0);
            return [&, at, stopAt, breakAt](char* buf, size_t n) -> size_t {
                // The check comes before the copy, so the reader breaks on the first call made
                // once the position has reached breakAt, with the earlier pieces already handed
                // over.
                if (*at >= breakAt) throw zelk::Error("the source broke");
                // At stopAt the remainder is 0, so the reader returns 0, which tells the client
                // that the source has ended.
                size_t take = std::min({n, size_t(12345), stopAt - *at});
                std::copy_n(data.data() + *at, take, buf);
                *at += take;
                return take;
            };
        }};
    };
    f.api.OnSeq("PUT", "/blob", {Reply::json(503, "{}"), Reply::json(200, R"({"ok":true})")});
    Json out;
    f.client.do_({}, {.Method = "PUT", .Path = "/blob", .Stream = stream(static_cast<int64_t>(data.size()), data.size()),
                      .Retry = true}, &out);
    EXPECT_EQ(out["ok"], true);
    EXPECT_EQ(opens, 2);
    ASSERT_EQ(f.api.Count("PUT", "/blob"), 2);
    for (const auto& r : f.api.Requests("PUT", "/blob")) {
        // Compared as a bool so that a mismatch prints the size and not megabytes of bytes. Both
        // attempts are checked, including the one answered with 503.
        EXPECT_TRUE(r.Body == data) << r.Body.size();
        EXPECT_EQ(r.Header("Content-Type"), "application/octet-stream");
    }
    // Only Size bytes are asked for; a POST with its own content type.
    f.api.On("POST", "/part", Reply::json(200, "{}"));
    f.client.do_({}, {.Method = "POST", .Path = "/part", .Stream = stream(100, data.size()), .ContentType = "text/plain"});
    EXPECT_EQ(f.api.Last().Body, data.substr(0, 100));
    EXPECT_EQ(f.api.Last().Header("Content-Type"), "text/plain");

    f.api.On("PUT", "/short", Reply::json(200, "{}"));
    // The source gives 4000 of the 5000 announced bytes, hence the 1000 in the message. Retry is
    // set to show that a fault of the source is not taken for a passing network failure.
    EXPECT_EQ(errorText([&] { f.client.do_({}, {.Method = "PUT", .Path = "/short", .Stream = stream(5000, 4000), .Retry = true}); }),
              "the request body ended 1000 bytes before its announced size");
    EXPECT_EQ(errorText([&] { f.client.do_({}, {.Method = "PUT", .Path = "/short", .Stream = stream(20000, 20000, 9000), .Retry = true}); }),
              "the source broke");
    // Each source was opened once (no retry) and no short body reached the server as a request.
    EXPECT_EQ(opens, 5);
    EXPECT_EQ(f.api.Count("PUT", "/short"), 0);
    EXPECT_TRUE(f.sleeps.size() == 1) << f.sleeps.size();  // only the 503 above waited
}

TEST(ClientRequest, AnswerTargets) {
    ClientFixture f;
    f.api.On("GET", "/blank", Reply::json(200, "  \n "));
    f.api.On("GET", "/raw", Reply::text(200, "  keep me \n"));
    f.api.On("GET", "/bad", Reply::json(200, "{nope"));
    // "unset" is a marker: an answer of nothing but white space must leave the target as it was,
    // for text as well as JSON. The next text answer shows that blanks around real content are
    // kept.
    std::string raw = "unset";
    Json js = "unset";
    f.client.do_({}, {.Method = "GET", .Path = "/blank"}, &raw);
    f.client.do_({}, {.Method = "GET", .Path = "/blank"}, &js);
    EXPECT_EQ(raw, "unset");
    EXPECT_EQ(js, "unset");
    f.client.do_({}, {.Method = "GET", .Path = "/raw"}, &raw);
    EXPECT_EQ(raw, "  keep me \n");
    std::string msg = errorText([&] { f.client.do_({}, {.Method = "GET", .Path = "/bad"}, &js); });
    // Only the start of the message is compared, since the rest is the JSON parser's own wording.
    EXPECT_EQ(msg.rfind("decode GET /bad: parse error", 0), 0u) << msg;
    f.client.do_({}, {.Method = "GET", .Path = "/bad"});  // no target: the body is dropped
    // A null target of any kind is no target: the body is read and dropped, never written.
    for (const char* path : {"/raw", "/bad"}) {
        // The cast names the kind of target, which a bare nullptr would not. The loop includes
        // "/bad" to show that without a target even broken JSON is not decoded.
        EXPECT_NO_THROW(f.client.do_({}, {.Method = "GET", .Path = path}, static_cast<std::string*>(nullptr)));
        EXPECT_NO_THROW(f.client.do_({}, {.Method = "GET", .Path = path}, static_cast<Json*>(nullptr)));
        EXPECT_NO_THROW(f.client.do_({}, {.Method = "GET", .Path = path}, static_cast<Download*>(nullptr)));
        EXPECT_NO_THROW(
            f.client.do_({}, {.Method = "GET", .Path = path}, static_cast<zelk::api::Answer*>(nullptr)));
    }
}

// Without a Retry flag, GET and HEAD are tried again on 429, 502, 503 and 504, up to four attempts
// by default. The waits grow with the square of the attempt: 500ms times 1, 4 and 9 gives 500ms,
// 2s and 4.5s.
TEST(ClientRetry, StatusSequencesAttemptsAndWaits) {
    struct Case {
        const char* name;
        std::string method;
        std::vector<Reply> replies;
        int attempts;
        std::vector<Duration> sleeps;
        int status;  // 0: success
    };
    auto st = [](int s) { return Reply::json(s, R"({"message":"busy"})"); };
    // A usable Retry-After replaces the computed wait: "7" gives 7s instead of 500ms, and "0" is
    // still recorded as a pause of no length. A value above the limit, a negative one or a date is
    // ignored and the computed wait stands.
    auto ra = [&](int s, const char* v) { auto r = st(s); r.header("Retry-After", v); return r; };
    // When a row has fewer replies than attempts, the last one repeats: the single 503 of the
    // second row answers all four requests.
    const std::vector<Case> cases = {
        {"503 thrice then 200", "GET", {st(503), st(503), st(503), Reply::json(200, "{}")}, 4, {500ms, 2s, 4500ms}, 0},
        {"503 four times", "GET", {st(503)}, 4, {500ms, 2s, 4500ms}, 503},
        {"429/502/504 are transient", "HEAD", {st(429), st(502), st(504), Reply::json(200, "")}, 4, {500ms, 2s, 4500ms}, 0},
        {"Retry-After seconds", "GET", {ra(503, "7"), ra(503, "0"), Reply::json(200, "{}")}, 3, {7s, 0s}, 0},
        {"Retry-After out of range or a date", "GET",
         {ra(503, "120"), ra(503, "-1"), ra(503, "Wed, 21 Oct 2015 07:28:00 GMT"), Reply::json(200, "{}")}, 4,
         {500ms, 2s, 4500ms}, 0},
        {"500 is never retried", "GET", {st(500)}, 1, {}, 500},
        {"POST is never retried", "POST", {st(503)}, 1, {}, 503},
        {"DELETE is never retried", "DELETE", {st(502)}, 1, {}, 502},
    };
    for (const auto& c : cases) {
        // A new fixture for each row starts the request count and the recorded pauses from
        // nothing.
        ClientFixture f;
        f.api.OnSeq(c.method, "/r", c.replies);
        // A request that succeeds throws nothing and leaves 0, so a row that expects an error also
        // fails when none comes.
        int status = 0;
        try {
            f.client.do_({}, {.Method = c.method, .Path = "/r"});
        } catch (const APIError& e) {
            status = e.StatusCode;
            EXPECT_EQ(std::string(e.what()), c.method + " /r: " + std::to_string(c.status) + " busy") << c.name;
        }
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(f.api.Count(c.method, "/r"), c.attempts) << c.name;
        EXPECT_EQ(f.sleeps, c.sleeps) << c.name;
    }
}

TEST(ClientRetry, RetryFlagAndRetryCount) {
    // A negative count turns retries off, leaving the one attempt. Below, a count of 1 means one
    // further attempt, two in all, and the Retry flag lets a POST take part.
    ClientFixture f(Options{.Retries = -1});
    f.api.On("GET", "/r", Reply::json(503, ""));
    EXPECT_THROW(f.client.do_({}, {.Method = "GET", .Path = "/r"}), APIError);
    EXPECT_EQ(f.api.Count("GET", "/r"), 1);

    ClientFixture g(Options{.Retries = 1});
    g.api.On("POST", "/r", Reply::json(503, ""));
    EXPECT_THROW(g.client.do_({}, {.Method = "POST", .Path = "/r", .Retry = true}), APIError);
    EXPECT_EQ(g.api.Count("POST", "/r"), 2);
}

// The computed wait is 500ms times the square of the attempt, at most 10s: attempt 4 gives 8s,
// attempt 5 would give 12.5s and is cut. That cap does not touch the server's own wish, which may
// be whole seconds up to 60; "61" and "1.5" fall back to the formula.
TEST(ClientRetry, BackoffFormula) {
    EXPECT_EQ(zelk::api::backoff(1, ""), 500ms);
    EXPECT_EQ(zelk::api::backoff(2, ""), 2s);
    EXPECT_EQ(zelk::api::backoff(3, ""), 4500ms);
    EXPECT_EQ(zelk::api::backoff(4, ""), 8s);
    EXPECT_EQ(zelk::api::backoff(5, ""), 10s);
    EXPECT_EQ(zelk::api::backoff(9, ""), 10s);
    EXPECT_EQ(zelk::api::backoff(1, " 60 "), 60s);
    EXPECT_EQ(zelk::api::backoff(1, "61"), 500ms);
    EXPECT_EQ(zelk::api::backoff(2, "1.5"), 2s);
}

TEST(ClientTransport, RefusedConnection) {
    auto url = "http://127.0.0.1:" + std::to_string(zelk::test::closedPort()) + "/api";
    std::vector<Duration> sleeps;
    // The recorder returns at once, so the test checks the three pauses without spending seven
    // seconds on them.
    auto c = zelk::api::New({.APIURL = url, .Sleep = [&](std::stop_token, Duration d) { sleeps.push_back(d); }});
    try {
        c.do_({}, {.Method = "GET", .Path = "/x", .Query = {{"q", {"1"}}}});
        FAIL() << "no error";
    } catch (const NetworkError& e) {
        EXPECT_EQ(e.Method, "GET");
        EXPECT_EQ(e.URL, url + "/x?q=1");
        // Only the prefix is compared, because the reason after it comes from the system and
        // differs between platforms.
        EXPECT_EQ(std::string(e.what()).rfind("GET " + url + "/x?q=1: ", 0), 0u) << e.what();
        EXPECT_NE(zelk::find_in_chain<zelk::api::TransportError>(e), nullptr);
        EXPECT_TRUE(zelk::api::retryableNetErr(e));
    }
    EXPECT_EQ(sleeps, (std::vector<Duration>{500ms, 2s, 4500ms}));

    sleeps.clear();
    try {
        c.do_({}, {.Method = "POST", .Path = "/x"});
        FAIL() << "no error";
    } catch (const NetworkError& e) {
        EXPECT_EQ(e.Did, zelk::api::Carried::No);  // it never went out
    }
    // The same refusal that made the GET wait three times brings no pause here: a POST without the
    // Retry flag is sent once, whatever the failure.
    EXPECT_TRUE(sleeps.empty());
}

TEST(ClientTransport, TimeLimitAndNoLimitCopy) {
    FakeAPI api;
    api.On("GET", "/slow", Reply::json(200, R"({"ok":true})").delay(700ms));
    // The limit of 200ms is well below the 700ms delay, so the first request must time out; with
    // retries off it fails after one attempt. The same answer then arrives through the client
    // without a limit.
    auto c = zelk::api::New({.APIURL = api.APIURL(),
                             .HTTPClient = std::make_shared<zelk::api::HTTPSettings>(zelk::api::HTTPSettings{200ms}),
                             .Retries = -1});
    EXPECT_THROW(c.do_({}, {.Method = "GET", .Path = "/slow"}), NetworkError);
    Json out;
    c.WithoutTimeout().do_({}, {.Method = "GET", .Path = "/slow"}, &out);
    EXPECT_EQ(out["ok"], true);
}

TEST(ClientCancel, StopEndsTransferAndBackoffAtOnce) {
    FakeAPI api;
    api.On("GET", "/slow", Reply::json(200, "{}").delay(600s));  // until the test ends
    api.On("GET", "/busy", Reply::json(503, "{}").header("Retry-After", "30"));
    auto c = zelk::api::New({.APIURL = api.APIURL()});  // the real, interruptible sleep
    for (const char* path : {"/slow", "/busy"}) {
        // The stop source is declared before the thread that uses it, so the thread is joined
        // first at the end of each round and never touches a destroyed source.
        std::stop_source stop;
        std::jthread killer([&] {
            // Long enough for the request to be under way: "/slow" is then waiting for its answer,
            // and "/busy" has its 503 and sits in the pause before a retry.
            std::this_thread::sleep_for(300ms);
            stop.request_stop();
        });
        auto start = std::chrono::steady_clock::now();
        try {
            c.do_(stop.get_token(), {.Method = "GET", .Path = path});
            FAIL() << "no error";
        } catch (const NetworkError& e) {
            // The stop arrives as the cause inside a NetworkError. It must not count as retryable,
            // or the client would go on after the user asked it to end.
            EXPECT_NE(zelk::find_in_chain<zelk::CanceledError>(e), nullptr) << path;
            EXPECT_FALSE(zelk::api::retryableNetErr(e));
        }
        // Far below the answer's delay and the pause the server asks for.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << path;
    }
    EXPECT_EQ(api.Count("GET", "/busy"), 1);  // the 30-second pause ended with the stop
}

TEST(ClientLimits, MemoryAnswerOverLimitFailsNamingTheLimit) {
    ClientFixture f(Options{.MaxBodyBytes = 1 << 20});
    // One byte over the limit fails and exactly the limit passes, as "/fits" shows further down.
    f.api.On("GET", "/big", Reply::stream((1 << 20) + 1));
    f.api.On("GET", "/fits", Reply::stream(1 << 20));
    std::string raw;
    EXPECT_EQ(errorText([&] { f.client.do_({}, {.Method = "GET", .Path = "/big"}, &raw); }),
              "read GET /big: the answer is larger than the limit of 1 MiB for answers held in memory");
    // A JSON answer: its first part is read and traced, then decoding fails naming the limit.
    std::ostringstream trace;
    // The trace stream is declared before the fixture because the client writes to it through a
    // pointer.
    ClientFixture traced(Options{.Debug = &trace, .MaxBodyBytes = 1 << 20});
    traced.api.On("GET", "/big", Reply::stream((1 << 20) + 1, "application/json"));
    Json js;
    EXPECT_EQ(errorText([&] { traced.client.do_({}, {.Method = "GET", .Path = "/big"}, &js); }),
              "decode GET /big: the answer is larger than the limit of 1 MiB for answers held in memory");
    EXPECT_NE(trace.str().find("< 200 OK"), std::string::npos) << trace.str().substr(0, 500);
    // 1048576 is the limit itself: the trace shows the part that was kept, not the full size of
    // the answer.
    EXPECT_NE(trace.str().find("(1048576 bytes)"), std::string::npos) << trace.str().substr(0, 500);
    EXPECT_EQ(f.api.Count("GET", "/big") + traced.api.Count("GET", "/big"), 2);  // not retried
    f.client.do_({}, {.Method = "GET", .Path = "/fits"}, &raw);
    EXPECT_EQ(raw.size(), 1u << 20);
    // An error answer over the limit still reads as an APIError.
    f.api.OnFunc("GET", "/bigerr", [](const auto&) { auto r = Reply::stream(3 << 20, "text/plain"); r.Status = 400; return r; });
    try {
        // The body is three times the limit, yet the status decides: the caller sees the 400 and
        // not a complaint about size.
        f.client.do_({}, {.Method = "GET", .Path = "/bigerr"}, &raw);
        FAIL();
    } catch (const APIError& e) {
        EXPECT_EQ(e.StatusCode, 400);
        // The ellipsis takes three bytes in UTF-8, so the text is 303 bytes long.
        EXPECT_EQ(e.Body.size(), 300u + 3);  // cut to 300 bytes and "…"
    }
}

TEST(ClientDownload, StreamsWithBeginAndNames) {
    ClientFixture f;
    f.api.On("GET", "/file", Reply::stream(100000, "application/gzip")
                                 .header("Content-Disposition", "attachment; filename=\"../../etc/pkg.tar.gz\""));
    std::ostringstream out;
    Download d{.W = &out};
    int begun = 0;
    // Begin runs once the status and headers are known and before the first byte is written, which
    // the empty output proves. A caller can therefore still refuse the download with nothing
    // written.
    d.Begin = [&](int status, const zelk::api::Headers& h) {
        begun++;
        EXPECT_EQ(status, 200);
        EXPECT_EQ(out.str().size(), 0u);
        EXPECT_EQ(h.at("Content-Type").front(), "application/gzip");
    };
    f.client.do_({}, {.Method = "GET", .Path = "/file"}, &d);
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(d.Bytes, 100000);
    EXPECT_EQ(out.str().size(), 100000u);
    EXPECT_EQ(out.str().substr(0, 3), "abc");
    EXPECT_EQ(d.StatusCode, 200);
    EXPECT_EQ(d.ContentType, "application/gzip");
    // Only the last part of the server's name is kept, so "../../etc/pkg.tar.gz" cannot lead the
    // caller into another directory.
    EXPECT_EQ(d.Filename, "pkg.tar.gz");

    // A 404 writes nothing, skips Begin and returns the server's message.
    f.api.On("GET", "/gone", Reply::json(404, R"({"message":"no such export"})"));
    std::ostringstream out2;
    Download d2{.W = &out2, .Begin = [&](int, const auto&) { begun++; }};
    EXPECT_EQ(errorText([&] { f.client.do_({}, {.Method = "GET", .Path = "/gone"}, &d2); }),
              "GET /gone: 404 no such export");
    EXPECT_EQ(out2.str(), "");
    EXPECT_EQ(begun, 1);

    // An error from Begin ends the request and comes back unchanged.
    struct Refused : zelk::Error { Refused() : zelk::Error("refused by caller") {} };
    Download d3{.W = &out2, .Begin = [](int, const auto&) { throw Refused(); }};
    // The caller's own type must come through, not a NetworkError around it, so that the caller
    // can catch what it threw.
    EXPECT_THROW(f.client.do_({}, {.Method = "GET", .Path = "/file"}, &d3), Refused);
    EXPECT_EQ(out2.str(), "");
}

TEST(ClientDownload, AttachmentName) {
    // Quoted values are unescaped first and then cut after the last slash or backslash: the header
    // text dir/sub\\x.bin reads as dir/sub\x.bin and gives x.bin. The extended filename* form is
    // percent-decoded. A name that is missing, unterminated or just ".." gives an empty string,
    // leaving the caller to choose one.
    struct Case { const char* in; const char* want; };
    const Case cases[] = {
        {"", ""},
        {"attachment; filename=\"a.tar.gz\"", "a.tar.gz"},
        {"attachment; filename=plain.txt", "plain.txt"},
        {"attachment; filename=\"dir/sub\\\\x.bin\"", "x.bin"},
        {"attachment; filename=\"C:\\\\dir\\\\y.bin\"", "y.bin"},
        {"attachment", ""},
        {"attachment; name=x", ""},
        {"attachment; filename=\"unterminated", ""},
        {"attachment; filename*=UTF-8''na%C3%AFve.txt", "na\xc3\xafve.txt"},
        {"attachment; filename=\"..\"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(zelk::api::attachmentName(c.in), c.want) << c.in;
}

namespace {
// The heap in use where the C library tells it (glibc); none elsewhere.
size_t heapInUse() {
#ifdef __linux__
    // uordblks counts the bytes in blocks now allocated, so memory that was freed but is still
    // held by the allocator does not show as growth.
    return mallinfo2().uordblks;
#else
    // With every sample 0 the growth below is 0 too, and the byte counts alone decide the test.
    return 0;
#endif
}
}  // namespace

TEST(ClientDownload, LargeStreamKeepsMemoryFlat) {
    FakeAPI api;
    const int64_t size = 200LL * 1000 * 1000;
    api.On("GET", "/big", Reply::stream(size));
    // The time limit is lifted because the length of this transfer depends on the machine.
    auto c = zelk::api::New({.APIURL = api.APIURL()}).WithoutTimeout();
    // Counts bytes and samples the heap in use while the body streams.
    struct Sink : std::streambuf {
        int64_t n = 0;
        // The base is sampled when the sink is built, before the request, so the buffers of the
        // transfer count as growth.
        size_t base = heapInUse(), peak = 0, calls = 0;
        std::streamsize xsputn(const char*, std::streamsize k) override {
            n += k;
            // Sampling on every 64th call is enough to see a body piling up, without walking the
            // heap for each piece.
            if (++calls % 64 == 0) peak = std::max(peak, heapInUse());
            return k;
        }
        int overflow(int ch) override { n++; return ch; }
    } sink;
    std::ostream out(&sink);
    Download d{.W = &out};
    c.do_({}, {.Method = "GET", .Path = "/big"}, &d);
    EXPECT_EQ(d.Bytes, size);
    EXPECT_EQ(sink.n, size);
    // The sizes are unsigned, and peak can stay below base; a plain subtraction would then wrap
    // round to a huge number.
    size_t growth = sink.peak > sink.base ? sink.peak - sink.base : 0;
    // The fake server runs in this process, so its buffers count as well. 16 MiB leaves room for
    // both sides, while holding the 200 MB body on either would go far past it.
    EXPECT_LT(growth, 16u << 20) << "heap grew by " << growth << " bytes";
}

TEST(ClientConnections, PollsReuseOneConnection) {
    ClientFixture f;
    f.api.On("GET", "/status", Reply::json(200, R"({"status":"pending"})"));
    for (int i = 0; i < 5; i++) f.client.do_({}, {.Method = "GET", .Path = "/status"});
    auto reqs = f.api.Requests("GET", "/status");
    ASSERT_EQ(reqs.size(), 5u);
    // The port is the client's end of the connection, so the same number on all five requests
    // means they shared one.
    for (const auto& r : reqs) EXPECT_EQ(r.RemotePort, reqs[0].RemotePort);
}

TEST(ClientDocument, PlainGetWithoutTokenOrRetriesCutAtTheCap) {
    FakeAPI api;
    api.On("GET", "/dl/latest.txt", Reply::text(200, std::string(300, 'a')));
    api.On("GET", "/dl/busy.txt", Reply::text(503, "busy"));
    // The address names the whole document, so the requests below leave Path empty. The token is
    // passed on purpose, to show that it is not sent.
    Client c = zelk::api::NewDocumentClient(api.URL() + "/dl/latest.txt",
                                            {.Token = "secret", .MaxBodyBytes = 256});

    std::ostringstream body;
    Download doc{.W = &body};
    c.do_({}, {.Method = "GET"}, &doc);
    EXPECT_EQ(doc.StatusCode, 200);
    // The 300 bytes are cut to 256 without an error, where the API client would fail over its
    // limit. The text target below is cut the same way.
    EXPECT_EQ(body.str(), std::string(256, 'a'));
    std::string raw;
    c.do_({}, {.Method = "GET"}, &raw);
    EXPECT_EQ(raw.size(), 256u);
    EXPECT_FALSE(api.Last().HasHeader("Authorization"));

    Client busy = zelk::api::NewDocumentClient(api.URL() + "/dl/busy.txt", {});
    EXPECT_THROW(busy.do_({}, {.Method = "GET"}), APIError);
    // An API GET would try a 503 again; a document is asked for once.
    EXPECT_EQ(api.Count("GET", "/dl/busy.txt"), 1);

    // The scheme is checked when the client is built, before any request is made.
    EXPECT_EQ(errorText([] { zelk::api::NewDocumentClient("ftp://example.com/x", {}); }),
              "invalid address \"ftp://example.com/x\": scheme must be http or https");
}
