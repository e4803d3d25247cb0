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

    Json body = Json::object({{"z", 2.0}, {"a", "<b> & \xE2\x80\xA8"}, {"small", 1e-7}, {"bad", "x\xFFy"}});
    client.do_({}, {.Method = "PUT", .Path = "/things", .Body = body});
    EXPECT_EQ(api.Last().Body, R"({"z":2,"a":"\u003cb\u003e \u0026 \u2028","small":1e-7,"bad":"x\ufffdy"})");

    size_t before = api.Requests().size();
    std::string err = zelk::test::errorText([&] {
        client.do_({}, {.Method = "PUT", .Path = "/things", .Body = Json::object({{"threshold", std::nan("")}})});
    });
    EXPECT_EQ(err, "encode request body: json: unsupported value: NaN");
    EXPECT_EQ(api.Requests().size(), before);  // nothing sent
}

}  // namespace
