/*
 * Holds the answer reader to the results and error texts of the JSON library's own parser. Each
 * sample is read whole by parseAnswer and piecewise by parseAnswerList, whose streamed elements
 * are put back before comparing. The last test covers decodeList, which turns the elements into
 * typed values and must leave its output alone when it fails.
 */
#include <gtest/gtest.h>

#include "api/answer_reader.hpp"
#include "api/types.hpp"
#include "support/error_text.hpp"

using zelk::Json;
using namespace zelk::api;

namespace {

// What the reader gives back whole: the list's elements put back in their place.
Json reassembled(const std::string& text, int* begins) {
    Json items = Json::array();
    Json doc = parseAnswerList(text, {[&] {
                                          ++*begins;
                                          // A repeated "data" key starts the list again, and the
                                          // last one wins as in the library: [1] then [2,3] must
                                          // leave [2,3].
                                          items = Json::array();
                                      },
                                      [&](Json&& e) { items.push_back(std::move(e)); }});
    if (doc.is_array()) return items;
    // When a later "data" is null, items still holds the elements of the earlier list. The null
    // must stay, so they are put back only where an array stands.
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

TEST(AnswerReader, SameValueAsTheLibraryParser) {
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseAnswer(text).dump(), Json::parse(text).dump());
        int begins = 0;
        EXPECT_EQ(reassembled(text, &begins).dump(), Json::parse(text).dump());
    }
    int begins = 0;
    reassembled(R"({"data":[1],"data":[2,3]})", &begins);
    EXPECT_EQ(begins, 2);
}

TEST(AnswerReader, ListElementsArriveOneByOne) {
    std::vector<std::string> seen;
    // The begin callback may be null when the caller has no need to know where a list starts.
    Json rest = parseAnswerList(R"({"data":[{"id":"a"},{"id":"b"}],"meta":{"total":2}})",
                                {nullptr, [&](Json&& e) { seen.push_back(e["id"].get<std::string>()); }});
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    // The streamed list leaves an empty array in its place.
    EXPECT_EQ(rest.dump(), R"({"data":[],"meta":{"total":2}})");
}

TEST(AnswerReader, ErrorsAsTheLibraryParser) {
    // Covers input cut short, a stray comma, a missing colon, empty text, text after the value and
    // a number too large for a double.
    for (const char* text : {"{\"data\":[1,", "[1,]", "{\"a\" 1}", "", "[1] x", "1e999"}) {
        SCOPED_TRACE(text);
        std::string want = zelk::test::errorText([&] { Json::parse(text); });
        EXPECT_EQ(zelk::test::errorText([&] { parseAnswer(text); }), want);
        EXPECT_EQ(zelk::test::errorText([&] { parseAnswerList(text, {nullptr, [](Json&&) {}}); }), want);
    }
}

TEST(AnswerReader, ListErrorsComeAfterThoseOfTheWholeAnswer) {
    // The 7 shows whether a failed decode touched the output; the good decode at the end replaces
    // it and does not append.
    std::vector<int> out{7};
    // A syntax error wins over a bad element before it; a bad element fails the list.
    EXPECT_NE(zelk::test::errorText([&] { decodeList(R"({"data":["x",1,)", out); }).find("parse error"),
              std::string::npos);
    EXPECT_NE(zelk::test::errorText([&] { decodeList(R"({"data":["x",1]})", out); }).find("type must be number"),
              std::string::npos);
    EXPECT_EQ(out, std::vector<int>{7});
    decodeList(R"({"data":[1,2]})", out);
    EXPECT_EQ(out, (std::vector<int>{1, 2}));
}
