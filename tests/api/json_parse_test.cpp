// The one reader of server JSON: its depth bound and its repair of bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <thread>

#include "api/json_parse.hpp"
#include "api/decode.hpp"
#include "api/list_room.hpp"
#include "api/types.hpp"
#include "support/error_text.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"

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
    // Numbers inside objects and lists that close before a sibling follows.
    R"({"n":[1e1],"x":2e2})",
    R"({"x":{"a":1e-07},"g":1})",
    R"({"data":[{"r":{"c":1e-07},"s":"x"}]})",
    R"({"a":[18446744073709551616],"a":1})",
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

// (A number past the doubles, which the library refuses, the reader keeps as its text.)
TEST(ParseJSON, ErrorsAsTheLibraryParser) {
    const std::string cases[] = {
        "{\"data\":[1,", "[1,]", "{\"a\" 1}", "", "[1] x", "{\"a\":tru}", "[\"a\\q\"]",
        "[\"\\u12x4\"]", "\"\\ud800\"", "\"\\ud800\\u0041\"", "\"\\udc00\"", "[01]", "-", "[1.]", "1e", "1e+",
        "[\"a\x01\"]", "[\"\n\"]", "\xEF\xBB\xBF[1]", "  \n [1,\n  ]",
        "{\"a\":1,}", "{\"a\":1 \"b\"}", "{1:2}", "[1 2]", "nul", "[-]", "\"abc", "{\"a\"", "[true,fals]",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        std::string want = test::errorText([&] { Json parsed = Json::parse(text); });
        EXPECT_EQ(test::errorText([&] { parseJSON<Json>(text); }), want);
        EXPECT_EQ(test::errorText([&] { parseJSONList(text, {nullptr, [](Json&&) {}}); }), want);
    }
}

// Where the library's parser stops early, the reader goes on: a NUL byte is a byte like any other
// (only white space may follow the value), and the first fault in the text is the one reported,
// so a number that never became a value is not converted.
TEST(ParseJSON, ErrorsAtTheFirstFault) {
    const std::string unexpected = "[json.exception.parse_error.101] parse error at line 1, column ";
    struct Case { std::string in; std::string want; };
    const Case cases[] = {
        {std::string("[1]\0junk", 8),
         unexpected + "4: syntax error while parsing value - invalid literal; last read: '1]<U+0000>'; expected end of input"},
        {std::string("1\0x", 3),
         unexpected + "2: syntax error while parsing value - invalid literal; last read: '1<U+0000>'; expected end of input"},
        {std::string("\0", 1), unexpected + "1: syntax error while parsing value - invalid literal; last read: '<U+0000>'"},
        {"[false-391e19909]", unexpected + "16: syntax error while parsing array - unexpected number literal; expected ']'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::errorText([&] { parseJSON<Json>(c.in); }), c.want) << c.in;
        EXPECT_EQ(test::errorText([&] { parseJSONList(c.in, {nullptr, [](Json&&) {}}); }), c.want) << c.in;
        EXPECT_FALSE(isJSON(c.in)) << c.in;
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
    // A value read past is not built, so its depth costs nothing; what is built keeps the bound.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(parseJSONMembers("{\"data\":" + deep + ",\"message\":\"m\"}", keep), Json::parse(R"({"message":"m"})"));
    EXPECT_EQ(test::errorText([&] { parseJSONMembers("{\"message\":" + deep + "}", keep); }),
              "the JSON text is nested deeper than 10000 levels");
    EXPECT_TRUE(isJSON(deep));
    EXPECT_FALSE(isJSON(deep + "]"));
}

// Members asked for as text come back as sent, the last one of a name winning, as the reader
// keeps the last; they are checked like the rest but never built.
TEST(ParseJSON, RawMembersAreTheTextAsSent) {
    struct Case { std::string in; std::string want; };
    const Case cases[] = {
        {R"({"data": {"b" : 1, "a":[2, "]}"]} , "x":1})", R"({"b" : 1, "a":[2, "]}"]})"},
        {R"({"x":{"data":1},"data":"a\"b"})", R"("a\"b")"},
        {R"({"data":1,"data":  true  })", "true"},
        {R"({"d\u0061ta":-1.5e3})", "-1.5e3"},
        {"\xEF\xBB\xBF {\"data\":null}", "null"},
        {R"({"x":"data","y":["data"]})", ""},
        {R"(["data",1])", ""},
        {R"({})", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> raw;
        parseJSONMembers(c.in, {"x"}, {"data"}, &raw);
        EXPECT_EQ(raw.at(0), c.want) << c.in;
    }
}

// Long texts with escapes and UTF-8 sequences read the same when only some members are built,
// and a malformed one still fails the text.
TEST(ParseJSON, MembersReadsLongTexts) {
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

// An error quotes a short excerpt of what was read, however long the token: an unclosed text or
// key, a number past the doubles, the brackets read since the last text.
TEST(ParseJSON, ErrorsQuoteAnExcerpt) {
    const std::string a(1u << 20, 'a');
    struct Case { std::string in; std::string want; };
    const Case cases[] = {
        {R"({"data":[{"id":"p1","name":")" + a,
         "syntax error while parsing value - invalid string: missing closing quote; last read: '\"" + std::string(39, 'a') + "\u2026'"},
        {R"({"data":[{")" + a, "; last read: '\"" + std::string(39, 'a') + "\u2026'"},
        {std::string(5000, '[') + "x", "invalid literal; last read: '" + std::string(40, '[') + "\u2026'"},
        {"[\"\xff\x01\"]", "last read: '\"\xEF\xBF\xBD<U+0001>'"},
    };
    for (const auto& c : cases) {
        std::string text = test::errorText([&] { parseJSON<Json>(c.in); });
        EXPECT_NE(text.find(c.want), std::string::npos) << text;
        EXPECT_LT(text.size(), 300u);
    }
}

// Objects are built in the order sent, a key sent again keeping its first place and taking the
// last value (the index that finds a key again: util/key_index_test.cpp).
TEST(ParseJSON, ObjectsOfManyKeys) {
    std::string text = "{";
    const int n = 300000;
    for (int i = 0; i < n; i++) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k7\":\"again\",\"k0\":null}";
    Json doc = parseJSON<Json>(text);
    ASSERT_EQ(doc.size(), static_cast<size_t>(n));
    auto it = doc.begin();
    EXPECT_EQ(it.key(), "k0");
    EXPECT_TRUE(it.value().is_null());
    EXPECT_EQ((++it).key(), "k1");
    EXPECT_EQ(doc["k7"], "again");
    EXPECT_EQ(doc["k299999"], 299999);
    EXPECT_EQ(std::prev(doc.end()).key(), "k299999");
}

// A number is stored as its text spells it, whatever its form: an integer when the text is a
// base-10 integer that fits 64 bits, else a double that holds its value exactly, else the text
// itself, never moved to mark an edge.
TEST(ParseJSON, NumbersAreStoredAsTheirTextSpellsThem) {
    const std::string zeros(1'000'000, '0');
    const auto kept = [](const std::string& text) {
        return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), util::NumberTextSubtype);
    };
    struct Case { std::string in; Json want; };
    const Case cases[] = {
        {"-9223372036854775808", Json(std::numeric_limits<int64_t>::min())},
        {"18446744073709551615", Json(std::numeric_limits<uint64_t>::max())},
        {"-0", Json(int64_t{0})},
        {"-9223372036854775809", kept("-9223372036854775809")},
        {"-9223372036854776832", kept("-9223372036854776832")},
        {"-9223372036854775808.9", kept("-9223372036854775808.9")},
        {"9223372036854775807.5", kept("9223372036854775807.5")},
        {"18446744073709551615.2", kept("18446744073709551615.2")},
        {"18446744073709551616", kept("18446744073709551616")},
        {"4.2e1", Json(42.0)},
        // An integer no double holds is kept exactly, however it is written.
        {"9223372036854775807.0", Json(uint64_t{9223372036854775807})},
        {"92233720368547758070e-1", Json(uint64_t{9223372036854775807})},
        {"-9.223372036854775808e18", Json(std::numeric_limits<int64_t>::min())},
        {"18446744073709551615.000", Json(std::numeric_limits<uint64_t>::max())},
        {"9007199254740993.0", Json(uint64_t{9007199254740993})},
        {"9007199254740992.0", Json(uint64_t{9007199254740992})},
        {"9007199254740991.0", Json(9007199254740991.0)},  // a double holds it
        // Long texts: a million zeros before the digits, or after them, and an exponent to match.
        {"0." + zeros + "18446744073709551615e1000020", Json(std::numeric_limits<uint64_t>::max())},
        {"0." + zeros + "18446744073709551616e1000020", kept("0." + zeros + "18446744073709551616e1000020")},
        {"-0." + zeros + "42e1000002", Json(-42.0)},
        {"42" + zeros + "e-1000000", Json(42.0)},
        {"1" + zeros + "e-1000400", kept("1" + zeros + "e-1000400")},  // below the doubles' smallest step
        {"-0." + zeros + "1e-400", kept("-0." + zeros + "1e-400")},
        {"-0." + zeros + "0e-400", Json(-0.0)},
    };
    for (const auto& c : cases) {
        const Json got = parseJSON<Json>(c.in);
        const std::string shown = c.in.substr(0, 40);
        EXPECT_EQ(got.type(), c.want.type()) << shown;
        EXPECT_EQ(got, c.want) << shown;
        if (got.is_number_float()) {
            EXPECT_EQ(std::signbit(got.get<double>()), std::signbit(c.want.get<double>())) << shown;
        }
    }
    // Past the doubles, however it is written: kept as its text, in the library's value as well,
    // and written back as sent.
    // An exponent past 64 bits (2^64 + 5) stays past the doubles: it does not wrap round to 5.
    for (const std::string& in : {std::string("1e400"), std::string("-1e400"), "0." + zeros + "1e1000400", "-1" + zeros + "e-999000",
                                  std::string(1'000'000, '7'), std::string("1e18446744073709551621")}) {
        const std::string list = "[" + in + ",1]";
        EXPECT_EQ(util::encodeJSON(parseJSON<Json>(list)), list) << in.substr(0, 40);
        EXPECT_EQ(util::encodeJSON(parseJSON<nlohmann::json>(list)), list) << in.substr(0, 40);
        EXPECT_TRUE(isJSON(list)) << in.substr(0, 40);
    }
}

namespace {

struct Sizes {
    int64_t Signed = 0;
    uint64_t Unsigned = 0;
    int32_t Narrow = 0;
    FlexID ID;
};
ZELK_RECORD(Sizes, F("s", &Sizes::Signed), F("u", &Sizes::Unsigned), F("n", &Sizes::Narrow), F("id", &Sizes::ID))

}  // namespace

// A typed read judges the exact value the text spells: an integer that fits is read exactly,
// however it is written, and a fraction is dropped toward zero. A number no integer or double
// holds is kept as its text, and that text is judged. The range error quotes the value as sent
// (a double by its shortest text, which spells the same value). An id that is not an integer is
// its double's shortest text, or the text sent when no double holds it.
TEST(ParseJSON, TheUsersNumbersKeepTheTextNoIntegerOrDoubleHolds) {
    const std::string zeros(1'000'000, '0');
    struct Case { std::string in; bool kept; };
    const Case cases[] = {
        {"123456789012345678901", true},
        {"-9223372036854775809", true},
        {"18446744073709551616", true},  // 2^64 is a double, but not the one "18446744073709552000" spells
        {"1e-400", true},
        {"-1" + zeros + "e-1000400", true},
        {"0.30000000000000000001", true},
        {"9223372036854775807.5", true},
        {"100000000000000000000", false},
        {"1e22", false},
        {"0.1", false},
        {"-0.0", false},
        {"2.50", false},
        {"1.5e-7", false},
        {"42" + zeros + "e-1000000", false},
        {"18446744073709551615", false},
        {"9223372036854775807.0", false},
        {"-7", false},
    };
    for (const auto& c : cases) {
        const std::string shown = c.in.substr(0, 40);
        const Json got = parseUserJSON("[" + c.in + "]").at(0);
        EXPECT_EQ(got.is_binary(), c.kept) << shown;
        if (c.kept) {
            EXPECT_EQ(got.get_binary().subtype(), util::NumberTextSubtype) << shown;
            EXPECT_EQ(util::encodeJSON(got), c.in) << shown;
        } else {
            const Json plain = parseJSON<Json>(c.in);
            EXPECT_EQ(got, plain) << shown;
            EXPECT_EQ(util::encodeJSON(got), util::encodeJSON(plain)) << shown;
        }
    }
    // Kept exactly when the nearest double spells another value, at every length and scale (the
    // reader decides most numbers without writing the double out).
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; i++) {
        std::string text = (rng() % 2 ? "-" : "") + std::to_string(rng() % 10);
        if (int d = static_cast<int>(rng() % 19); d > 0) {
            text += ".";
            for (; d > 0; d--) text += static_cast<char>('0' + rng() % 10);
        }
        text += "e" + std::to_string(static_cast<int>(rng() % 631) - 330);
        const double f = util::parseFloat64(text).value();
        const Json got = parseJSON<Json>(text);
        if (got.is_number_integer()) continue;  // an integer that fits 64 bits is held as one
        EXPECT_EQ(util::isNumberText(got), !util::sameDecimalValue(text, util::jsonNumber(f))) << text;
    }
    // The same document goes back as written; the server's answers are read the same way.
    const std::string doc = R"({"a":123456789012345678901,"b":[1e-400,0.5,-3],"c":{"d":2.00000000000000000001}})";
    EXPECT_EQ(util::encodeJSON(parseUserJSON(doc)), doc);
    EXPECT_EQ(util::encodeJSON(parseUserJSON(doc), {.indent = true}),
              "{\n  \"a\": 123456789012345678901,\n  \"b\": [\n    1e-400,\n    0.5,\n    -3\n  ],\n  \"c\": {\n"
              "    \"d\": 2.00000000000000000001\n  }\n}");
    EXPECT_EQ(parseJSON<Json>(doc), parseUserJSON(doc));
    // Passed through a double where integers are too, and shown as written as a plain value.
    EXPECT_EQ(util::encodeJSON(parseUserJSON("123456789012345678901"), {.numbersAsDoubles = true}),
              "123456789012345680000");
    EXPECT_EQ(util::plainText(parseUserJSON("1e-400")), "1e-400");
    EXPECT_EQ(util::valueText(parseUserJSON("1e-400")), "1e-400");
    util::checkJSON(parseUserJSON(doc));
    // A number past the doubles is kept too, and no other binary value is JSON.
    EXPECT_EQ(util::encodeJSON(parseUserJSON("[1e400]")), "[1e400]");
    EXPECT_EQ(util::plainText(parseUserJSON("-1e400")), "-1e400");
    EXPECT_THROW(util::encodeJSON(Json::binary({1, 2}, 7)), Error);
    EXPECT_THROW(util::encodeJSON(Json::binary({'1'})), Error);
}

TEST(ParseJSON, NumbersAtTheEdgesOfTheIntegers) {
    const std::string below = "field s: -9223372036854775809 does not fit a 64-bit integer";
    struct Case { std::string in; std::string want; };
    const Case cases[] = {
        {R"({"s":-9223372036854775808})", "s=-9223372036854775808"},
        {R"({"s":9223372036854775807})", "s=9223372036854775807"},
        {R"({"s":-9223372036854774784.9})", "s=-9223372036854774784"},  // the doubles next to the bounds
        {R"({"s":9223372036854774784.0})", "s=9223372036854774784"},
        {R"({"s":-9223372036854775808.0})", "s=-9223372036854775808"},
        {R"({"s":9223372036854775807.0})", "s=9223372036854775807"},
        {R"({"s":9.223372036854775807e18})", "s=9223372036854775807"},
        {R"({"s":92233720368547758070e-1})", "s=9223372036854775807"},
        {R"({"s":9223372036854775808.0})", "field s: 9223372036854775808 does not fit a 64-bit integer"},
        {R"({"s":-9223372036854775808.9})", "s=-9223372036854775808"},  // toward zero
        {R"({"s":-9.223372036854775807e18})", "s=-9223372036854775807"},
        {R"({"s":9223372036854775807.5})", "s=9223372036854775807"},
        {R"({"s":-9223372036854775809})", below},
        {R"({"s":-9223372036854776832})", "field s: -9223372036854776832 does not fit a 64-bit integer"},
        {R"({"s":-9223372036854775809.)" + std::string(100, '0') + "1}",
         "field s: -9223372036854775809.0000000000000000000\u2026 does not fit a 64-bit integer"},
        {R"({"s":0.)" + std::string(1'000'000, '0') + "18446744073709551615e1000020}",
         "field s: 18446744073709551615 does not fit a 64-bit integer"},
        {R"({"s":1,"s":-9223372036854775809})", below},
        {R"({"s":-9223372036854775809,"s":1})", "s=1"},
        {R"({"s":{"a":1e-07},"s":-9223372036854775809})", below},
        {R"({"s":1e30})", "field s: 1e+30 does not fit a 64-bit integer"},
        {R"({"u":18446744073709551615})", "u=18446744073709551615"},
        {R"({"u":18446744073709549568.5})", "u=18446744073709549568"},
        {R"({"u":9223372036854775809.5})", "u=9223372036854775809"},
        {R"({"u":18446744073709551615.2})", "u=18446744073709551615"},
        {R"({"u":18446744073709551616})", "field u: 18446744073709551616 does not fit an unsigned 64-bit integer"},
        {R"({"u":-0.0})", "u=0"},
        {R"({"u":-0.5})", "u=0"},  // toward zero
        {R"({"u":-1.0})", "field u: -1 does not fit an unsigned 64-bit integer"},
        {R"({"n":-2147483647.9})", "n=-2147483647"},
        {R"({"n":2147483647.9})", "n=2147483647"},
        {R"({"n":-2147483648})", "n=-2147483648"},
        {R"({"n":-2147483648.0})", "n=-2147483648"},
        {R"({"n":-2147483648.5})", "n=-2147483648"},
        {R"({"n":-2147483649.0})", "field n: -2.147483649e+09 does not fit a 32-bit integer"},
        {R"({"n":2147483648})", "field n: 2147483648 does not fit a 32-bit integer"},
        {R"({"id":4.2e1})", "id=42"},
        {R"({"id":12.0})", "id=12"},
        {R"({"id":1.5})", "id=1.5"},
        {R"({"id":18446744073709551615})", "id=18446744073709551615"},
        {R"({"id":-9223372036854775808})", "id=-9223372036854775808"},
        {R"({"id":-9223372036854775809})", "id=-9223372036854775809"},  // as sent
        {R"({"id":123456789012345678901234567890})", "id=123456789012345678901234567890"},
        {R"({"id":4.2e1,"id":43.0})", "id=43"},
    };
    for (const auto& c : cases) {
        std::string got = test::errorText([&] {
            auto v = decodeData<Sizes>(c.in, "sizes");
            throw Error(c.in.find("\"s\"") != std::string::npos   ? "s=" + std::to_string(v.Signed)
                        : c.in.find("\"u\"") != std::string::npos ? "u=" + std::to_string(v.Unsigned)
                        : c.in.find("\"n\"") != std::string::npos ? "n=" + std::to_string(v.Narrow)
                                                                  : "id=" + v.ID.String());
        });
        EXPECT_EQ(got, c.want.rfind("field", 0) == 0 ? "decode sizes: " + c.want : c.want) << c.in.substr(0, 60);
    }
    std::vector<Sizes> items;
    decodeList(R"({"data":[{"id":4.2e1},{"id":42.0},{"id":42},{"id":4.25e1}]})", items);
    ASSERT_EQ(items.size(), 4u);
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(items[i].ID.String(), "42");
    EXPECT_EQ(items[3].ID.String(), "42.5");
    // The last of a repeated page member wins whole, and is read by the one typed read in `meta`
    // and at the top of the answer alike.
    Page page;
    std::vector<int> none;
    EXPECT_EQ(test::errorText([&] {
                  decodeList(R"({"meta":{"current_page":1e0,"current_page":-9223372036854775809},"data":[]})", none, &page);
              }),
              "field current_page: -9223372036854775809 does not fit a 64-bit integer");
    EXPECT_EQ(test::errorText([&] {
                  decodeList(R"({"current_page":7,"current_page":-9223372036854775809,"last_page":2,"data":[]})", none,
                             &page);
              }),
              "field current_page: -9223372036854775809 does not fit a 64-bit integer");
    decodeList(R"({"current_page":-9223372036854775809,"current_page":7.0,"last_page":2,"data":[]})", none, &page);
    EXPECT_EQ(page.CurrentPage, 7);
    EXPECT_EQ(page.LastPage, 2);
}

// The value carries all there is to know of a number: a copy, a move, a part taken out of its
// document, a read on another thread or after another text was read all judge it the same.
TEST(ParseJSON, NumbersAreJudgedByTheirValueWhereverTheyAreRead) {
    const char* text = R"({"a":{"s":-9223372036854775809},"b":[{"s":-9223372036854775809}],"c":{"s":-9223372036854775809}})";
    Json doc = parseJSON<Json>(text);
    const Json copy = doc;
    Json moved = std::move(doc["c"]);
    Json taken = copy["b"][0];
    parseJSON<Json>(R"({"s":-9223372036854775808.5,"t":[1e-07,2e2]})");
    std::string fromThread;
    std::thread([&] { fromThread = test::errorText([&] { Sizes v; from_json(copy["a"], v); }); }).join();
    const std::string want = "field s: -9223372036854775809 does not fit a 64-bit integer";
    EXPECT_EQ(fromThread, want);
    for (const Json* j : std::initializer_list<const Json*>{&copy["a"], &copy["b"][0], &copy["c"], &moved, &taken}) {
        EXPECT_EQ(test::errorText([&] { Sizes v; from_json(*j, v); }), want) << j->dump();
    }
}
