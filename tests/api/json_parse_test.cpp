// The one reader of server JSON: its depth bound and its repair of bytes that are not UTF-8.
#include <gtest/gtest.h>

#include "api/json_parse.hpp"
#include "support/error_text.hpp"
#include "util/json.hpp"

using namespace zelk;

TEST(ParseJSON, DepthBound) {
    auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_EQ(api::parseJSON<Json>(nested(10000)).size(), 1u);
    EXPECT_EQ(api::parseJSON<nlohmann::json>("{\"a\":" + nested(9999) + "}").size(), 1u);
    for (const std::string& deep : {nested(10001), "{\"a\":" + nested(10000) + "}", std::string(1000000, '[')}) {
        EXPECT_EQ(test::errorText([&] { api::parseJSON<Json>(deep); }),
                  "the JSON text is nested deeper than 10000 levels");
    }
    // Malformed text keeps the library's message.
    EXPECT_NE(test::errorText([&] { api::parseJSON<Json>("{\"a\":"); }).find("syntax error"), std::string::npos);
}

TEST(ParseJSON, EachInvalidByteBecomesAReplacementCharacter) {
    struct Case { std::string in; std::string want; };
    const Case cases[] = {
        {"\"a\xff" "b\"", "a\xEF\xBF\xBD" "b"},
        {"\"\xe2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // a cut sequence: one per byte
        {"\"\xed\xa0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
        {"\"\xc0\xaf\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // an overlong form
        {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(api::parseJSON<Json>(c.in).get<std::string>(), c.want);
    // Outside a string such a byte is still a syntax error, and the message holds no raw byte.
    std::string text = test::errorText([] { api::parseJSON<Json>("[1,\xff]"); });
    EXPECT_EQ(text.find('\xff'), std::string::npos) << text;
}
