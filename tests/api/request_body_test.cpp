#include <gtest/gtest.h>

#include <cmath>

#include "api/client.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

namespace {

using zelk::Json;
using zelk::test::FakeAPI;
using zelk::test::Reply;

// Request bodies are written by the program's one JSON writer: compact, fields in the order
// given, HTML-safe escapes, floats in their shortest form, and values JSON cannot hold refused
// before anything is sent.
TEST(ClientRequestBody, OneJSONForm) {
    FakeAPI api;
    zelk::api::Client client = zelk::api::New({.APIURL = api.APIURL()});
    api.On("PUT", "/things", Reply::json(200, "{}"));

    Json body = Json::object({{"z", 2.0}, {"a", "<b> & \xE2\x80\xA8"}, {"small", 1e-7}, {"text", "caf\xC3\xA9"}});
    client.do_({}, {.Method = "PUT", .Path = "/things", .Body = body});
    EXPECT_EQ(api.Last().Body, R"({"z":2,"a":"\u003cb\u003e \u0026 \u2028","small":1e-7,"text":"caf)" "\xC3\xA9" R"("})");

    size_t before = api.Requests().size();
    std::string err = zelk::test::errorText([&] {
        client.do_({}, {.Method = "PUT", .Path = "/things", .Body = Json::object({{"threshold", std::nan("")}})});
    });
    EXPECT_EQ(err, "encode request body: json: unsupported value: NaN");
    EXPECT_EQ(api.Requests().size(), before);  // nothing sent
}

// Every text a request carries is UTF-8 or the request is not sent: a byte that is not stops it,
// named by where it stands (the JSON member, the query value), never replaced with U+FFFD. A
// query value that carries a file name as its bytes goes percent-encoded exactly.
TEST(ClientRequestBody, TextThatIsNotUTF8IsNeverSent) {
    FakeAPI api;
    zelk::api::Client client = zelk::api::New({.APIURL = api.APIURL()});
    api.On("PUT", "/things", Reply::json(200, "{}"));
    api.On("GET", "/things", Reply::json(200, "{}"));
    using zelk::api::Request;
    const struct {
        const char* name;
        Request request;
        const char* error;
    } cases[] = {
        {"a member", {.Method = "PUT", .Path = "/things", .Body = Json{{"secrets", {{"K", "a\xE9" "b"}}}}},
         R"(encode request body: member "secrets.K" is not UTF-8 text: byte 0xe9 at offset 1)"},
        {"an element of a list", {.Method = "PUT", .Path = "/things", .Body = Json{{"args", {"ok", "x\xFF"}}}},
         R"(encode request body: member "args[1]" is not UTF-8 text: byte 0xff at offset 1)"},
        {"a member's name", {.Method = "PUT", .Path = "/things", .Body = Json{{"vars", {{"K\xE9", "v"}}}}},
         R"(encode request body: the name of a member of "vars" is not UTF-8 text: byte 0xe9 at offset 1)"},
        {"a text cut short", {.Method = "PUT", .Path = "/things", .Body = Json("ab\xC3")},
         "encode request body: the JSON text is not UTF-8 text: byte 0xc3 at offset 2"},
        {"a JSON body as bytes", {.Method = "PUT", .Path = "/things", .Raw = "{\"a\":\"\xE9\"}", .ContentType = "application/json"},
         "the request's JSON body is not UTF-8 text: byte 0xe9 at offset 6"},
        {"a query value", {.Method = "GET", .Path = "/things", .Query = {{"name", {"ok", "a\xE9"}}}},
         R"(the query value "name" is not UTF-8 text: byte 0xe9 at offset 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = api.Requests().size();
        EXPECT_EQ(zelk::test::errorText([&] { client.do_({}, c.request); }), c.error);
        EXPECT_EQ(api.Requests().size(), before);  // nothing sent
    }

    client.do_({}, {.Method = "GET", .Path = "/things", .Query = {{"path", {"caf\xE9"}}, {"q", {"caf\xC3\xA9"}}},
                    .BytesQuery = {"path"}});
    EXPECT_EQ(api.Last().RawQuery, "path=caf%E9&q=caf%C3%A9");
}

}  // namespace
