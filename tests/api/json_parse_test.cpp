// The one reader of server JSON: its depth bound and its repair of bytes that are not UTF-8.
#include <gtest/gtest.h>

#include "api/json_parse.hpp"
#include "api/decode.hpp"
#include "api/list_room.hpp"
#include "api/types.hpp"
#include "support/error_text.hpp"
#include "util/json.hpp"

using namespace zelk;
using namespace zelk::api;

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

namespace {

// What the reader gives back whole: the list's elements put back in their place.
Json reassembled(const std::string& text, int* begins) {
    Json items = Json::array();
    Json doc = parseJSONList(text, {[&] {
                                          ++*begins;
                                          items = Json::array();
                                      },
                                      [&](Json&& e) { items.push_back(std::move(e)); }});
    if (doc.is_array()) return items;
    if (doc.is_object() && doc.contains("data") && doc["data"].is_array()) doc["data"] = items;
    return doc;
}

const char* const documents[] = {
    R"({"data":[{"id":"a","n":[1,{"x":null}]},2,"s",[3],true,null],"meta":{"total":6}})",
    R"([{"id":"a"},{"data":[1]}])",
    R"({"id":"p","data":{"data":[1,2]},"z":1,"a":2})",
    R"({"inner":{"data":[1,2]},"data":[]})",
    R"({"data":[1],"data":[2,3]})",
    R"({"data":[1],"data":null})",
    "  42 ",
    R"("text")",
    R"({"k":1.5e300,"u":18446744073709551615,"i":-9223372036854775808,"e":"\u00e9\n"})",
};

}  // namespace

TEST(ParseJSON, SameValueAsTheLibraryParser) {
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseJSON<Json>(text).dump(), Json::parse(text).dump());
        int begins = 0;
        EXPECT_EQ(reassembled(text, &begins).dump(), Json::parse(text).dump());
    }
    int begins = 0;
    reassembled(R"({"data":[1],"data":[2,3]})", &begins);
    EXPECT_EQ(begins, 2);
}

// The quick count that reserves room for a list finds the list the reader hands out, under a
// path of keys too, past texts and nested lists that only look like it.
TEST(ParseJSON, ListCountForRoom) {
    const std::vector<std::string> data = {"data"}, spans = {"data", "spans"};
    struct Case {
        const char* text;
        const std::vector<std::string>& path;
        size_t count;
    };
    const Case cases[] = {
        {documents[0], data, 6},
        {documents[1], data, 2},
        {documents[2], data, 0},
        {documents[3], data, 0},
        {R"( { "data" : [ ] } )", data, 0},
        {R"({"data":{"s":"\"spans\":[","x":{"spans":[1]},"spans":[ 1 , {"a":[2,3]} ]}})", spans, 2},
        {R"({"spans":[1,2],"data":{"q":{},"spans":[5]}})", spans, 1},
        {R"({"data":[{"spans":[1,2]}]})", spans, 0},
        {R"([{"a":1},{"b":2},3])", spans, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countListElements(c.text, c.path), c.count) << c.text;
        size_t handed = 0;
        parseJSONList(c.text, {nullptr, [&](Json&&) { handed++; }}, c.path);
        EXPECT_EQ(handed, c.count) << c.text;
    }
}

TEST(ParseJSON, ListElementsArriveOneByOne) {
    std::vector<std::string> seen;
    Json rest = parseJSONList(R"({"data":[{"id":"a"},{"id":"b"}],"meta":{"total":2}})",
                                {nullptr, [&](Json&& e) { seen.push_back(e["id"].get<std::string>()); }});
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(rest.dump(), R"({"data":[],"meta":{"total":2}})");
}

TEST(ParseJSON, ErrorsAsTheLibraryParser) {
    for (const char* text : {"{\"data\":[1,", "[1,]", "{\"a\" 1}", "", "[1] x", "1e999"}) {
        SCOPED_TRACE(text);
        std::string want = test::errorText([&] { Json parsed = Json::parse(text); });
        EXPECT_EQ(test::errorText([&] { parseJSON<Json>(text); }), want);
        EXPECT_EQ(test::errorText([&] { parseJSONList(text, {nullptr, [](Json&&) {}}); }), want);
    }
}

TEST(ParseJSON, ListErrorsComeAfterThoseOfTheWholeAnswer) {
    std::vector<int> out{7};
    // A syntax error wins over a bad element before it; a bad element fails the list.
    EXPECT_NE(test::errorText([&] { decodeList(R"({"data":["x",1,)", out); }).find("parse error"),
              std::string::npos);
    EXPECT_NE(test::errorText([&] { decodeList(R"({"data":["x",1]})", out); }).find("type must be number"),
              std::string::npos);
    EXPECT_EQ(out, std::vector<int>{7});
    decodeList(R"({"data":[1,2]})", out);
    EXPECT_EQ(out, (std::vector<int>{1, 2}));
}

TEST(ParseJSON, TheListReaderKeepsTheDepthBoundAndTheRepair) {
    auto none = ListSink{nullptr, [](Json&&) {}};
    std::string deep = "{\"data\":[" + std::string(9999, '[') + std::string(9999, ']') + "]}";
    EXPECT_EQ(test::errorText([&] { parseJSONList(deep, none); }),
              "the JSON text is nested deeper than 10000 levels");
    std::vector<std::string> seen;
    parseJSONList("{\"data\":[\"a\xff\"]}", {nullptr, [&](Json&& e) { seen.push_back(e.get<std::string>()); }});
    EXPECT_EQ(seen, std::vector<std::string>{"a\xEF\xBF\xBD"});
}

// Only the wanted members of the top object are built; the rest is still read and checked.
TEST(ParseJSON, MembersKeepsOnlyWhatIsAsked) {
    const std::vector<std::string> keep = {"message", "code"};
    struct Case { const char* in; const char* want; };
    const Case cases[] = {
        {R"({"message":"m","data":{"a":[1,{"b":"c"}]},"code":7,"x":"y"})", R"({"message":"m","code":7})"},
        {R"({"message":{"nested":{"message":1}},"message":"last"})", R"({"message":"last"})"},
        {R"({"data":[1,2],"other":null})", R"({})"},
        {R"(["a",{"message":"m"}])", R"([])"},
        {R"("a text")", R"("")"},
        {"null", "null"},
        {"42", "42"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseJSONMembers(c.in, keep), Json::parse(c.want)) << c.in;
    for (const char* bad : {R"({"data":[1,2})", R"({"data":{"a":}},"message":"m"})", R"(["a",])"})
        EXPECT_NE(test::errorText([&] { parseJSONMembers(bad, keep); }).find("syntax error"), std::string::npos) << bad;
    // A value read past still counts towards the depth bound.
    std::string deep = "{\"data\":" + std::string(10000, '[') + std::string(10000, ']') + "}";
    EXPECT_EQ(test::errorText([&] { parseJSONMembers(deep, keep); }), "the JSON text is nested deeper than 10000 levels");
}

TEST(ParseJSON, RawMemberIsTheTextAsSent) {
    struct Case { std::string in; std::string want; };
    const Case cases[] = {
        {R"({"data": {"b" : 1, "a":[2, "]}"]} , "x":1})", R"({"b" : 1, "a":[2, "]}"]})"},
        {R"({"x":{"data":1},"data":"a\"b"})", R"("a\"b")"},
        {R"({"data":1,"data":  true  })", "true"},                 // the last one, as the reader keeps
        {R"({"d\u0061ta":-1.5e3})", "-1.5e3"},
        {"\xEF\xBB\xBF {\"data\":null}", "null"},
        {R"({"x":"data","y":["data"]})", ""},
        {R"(["data",1])", ""},
        {R"({})", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rawMember(c.in, "data"), c.want) << c.in;
}

// Texts past a megabyte are read in slices: the value is the same as read whole, escapes and
// UTF-8 sequences across the slices' ends included, and a malformed one still fails the text.
TEST(ParseJSON, MembersReadsLongTextsInSlices) {
    std::string unit = "ab\\u00e9\\ud83d\\ude00\\n\xC3\xA9\xff\\\\\\\"";
    std::string longText;
    while (longText.size() < (3u << 20)) longText += unit + std::string(longText.size() % 7, 'x');
    const std::string doc = R"({"message":")" + longText + R"(","data":{"rows":")" + longText +
                            R"("},"code":"\u00000:0","error":")" + longText + R"("})";
    Json want = api::parseJSON<Json>(doc);
    Json got = parseJSONMembers(doc, {"message", "code", "error"});
    EXPECT_TRUE(got["message"] == want["message"]);
    EXPECT_TRUE(got["error"] == want["error"]);
    EXPECT_EQ(got["code"], want["code"]);
    EXPECT_FALSE(got.contains("data"));
    for (const std::string& bad : {std::string("\x01"), std::string("\\q"), std::string("\\u1g")}) {
        std::string broken = R"({"data":")" + longText + bad + longText + R"(","message":"m"})";
        EXPECT_NE(test::errorText([&] { parseJSONMembers(broken, {"message"}); }), "(no error)");
    }
}
