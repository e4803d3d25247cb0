#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"
#include "support/error_text.hpp"

namespace {

using zelk::Json;
using zelk::util::encodeJSON;

TEST(JSONText, Options) {
    Json v = Json::parse(R"({"z":[1,2.5,12345678901234567890],"a":{"y":"<&>","b":null},"m":true})");
    EXPECT_EQ(encodeJSON(v), R"({"z":[1,2.5,12345678901234567890],"a":{"y":"\u003c\u0026\u003e","b":null},"m":true})");
    // The trace and nested values: names in byte order, every number through a double.
    EXPECT_EQ(encodeJSON(v, {.sortKeys = true, .numbersAsDoubles = true}),
              R"({"a":{"b":null,"y":"\u003c\u0026\u003e"},"m":true,"z":[1,2.5,12345678901234567000]})");
    EXPECT_EQ(encodeJSON(Json::parse(R"({"b":{},"a":[[]]})"), {.indent = true}),
              "{\n  \"b\": {},\n  \"a\": [\n    []\n  ]\n}");
    // A value already held in name order reads the same either way.
    nlohmann::json sorted = nlohmann::json::parse(R"({"b":1,"B":2,"a":"\u2028"})");
    EXPECT_EQ(encodeJSON(sorted), R"({"B":2,"a":"\u2028","b":1})");
    EXPECT_EQ(encodeJSON(Json::object({{"b", 1}, {"B", 2}, {"\xC3\xA9", 3}}), {.sortKeys = true}),
              "{\"B\":2,\"b\":1,\"\xC3\xA9\":3}");
}

TEST(JSONText, ValuesJSONCannotHold) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Json v;
        const char* error;
    };
    const Case cases[] = {
        {Json::object({{"a", std::nan("")}}), "json: unsupported value: NaN"},
        {Json::array({1, inf}), "json: unsupported value: +Inf"},
        {Json(-inf), "json: unsupported value: -Inf"},
    };
    for (const auto& c : cases) {
        try {
            encodeJSON(c.v);
            FAIL() << "no error for " << c.error;
        } catch (const zelk::Error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        std::ostringstream out;
        EXPECT_THROW(zelk::util::writeJSON(out, c.v), zelk::Error);
        EXPECT_EQ(out.str(), "");  // nothing written
    }
}

// A text that is not UTF-8 stops every way of writing before anything is written, named by the
// member that holds it; only text for a person's eyes is repaired, each such byte as U+FFFD.
TEST(JSONText, TextThatIsNotUTF8) {
    const Json v = Json::parse(R"({"ok":"caf\u00e9","vars":{"K":"x"}})");
    Json bad = v;
    bad["vars"]["K"] = "a\xE9" "b";
    const char* error = R"(member "vars.K" is not UTF-8 text: byte 0xe9 at offset 1)";
    EXPECT_EQ(zelk::test::errorText([&] { encodeJSON(bad); }), error);
    EXPECT_EQ(zelk::test::errorText([&] { encodeJSON(nlohmann::json(bad), {.sortKeys = true}); }), error);
    std::ostringstream out;
    EXPECT_EQ(zelk::test::errorText([&] { zelk::util::writeJSON(out, bad); }), error);
    EXPECT_EQ(zelk::test::errorText([&] { zelk::util::writeJSONList(out, 2, [&](size_t i) { return i ? bad : v; }); }),
              error);
    EXPECT_EQ(out.str(), "");
    zelk::util::JSONTextWriter check({});
    check.beginObject();
    EXPECT_EQ(zelk::test::errorText([&] { check.key("\xFF"); }), "a JSON member name is not UTF-8 text: byte 0xff at offset 0");
    EXPECT_EQ(zelk::test::errorText([&] { check.value(bad); }), error);
    std::string text;
    zelk::util::JSONTextWriter direct(text, {});
    EXPECT_EQ(zelk::test::errorText([&] { direct.string("ab\xC3"); }), "a JSON text is not UTF-8 text: byte 0xc3 at offset 2");

    EXPECT_EQ(encodeJSON(bad, {.repair = true}), "{\"ok\":\"caf\xC3\xA9\",\"vars\":{\"K\":\"a\\ufffdb\"}}");
    EXPECT_EQ(encodeJSON(v), "{\"ok\":\"caf\xC3\xA9\",\"vars\":{\"K\":\"x\"}}");
}

TEST(JSONText, LargeDocumentsStreamWhole) {
    Json v = Json::array();
    for (int i = 0; i < 20000; i++) v.push_back(Json::object({{"id", i}, {"name", "project <" + std::to_string(i) + ">"}}));
    std::ostringstream out;
    zelk::util::writeJSON(out, v, {.indent = true});
    EXPECT_EQ(out.str(), encodeJSON(v, {.indent = true}));
    EXPECT_EQ(Json::parse(out.str()), v);
}

// A list written element by element reads as the whole list written at once, and a list with
// one element JSON cannot hold writes nothing.
TEST(JSONText, ListsWrittenElementByElement) {
    const Json lists[] = {
        Json::array(),
        Json::array({1}),
        Json::parse(R"([{"a":[1,{"b":[]}],"c":{}},"<x>",null,[],{"d":2.5}])"),
    };
    for (const auto& list : lists) {
        for (bool indent : {false, true}) {
            std::ostringstream out;
            zelk::util::writeJSONList(out, list.size(), [&](size_t i) { return list[i]; }, {.indent = indent});
            EXPECT_EQ(out.str(), encodeJSON(list, {.indent = indent})) << list.dump() << " indent " << indent;
            // Added one at a time and kept as text; a cleared text starts again from nothing.
            zelk::util::JSONListText text({.indent = indent});
            text.add(Json::array({"dropped"}));
            text.clear();
            for (const auto& item : list) text.add(item);
            std::ostringstream kept;
            text.write(kept);
            EXPECT_EQ(kept.str(), out.str()) << list.dump() << " indent " << indent;
        }
    }
    Json bad = Json::array({1, 2, std::nan("")});
    std::ostringstream out;
    try {
        zelk::util::writeJSONList(out, bad.size(), [&](size_t i) { return bad[i]; });
        FAIL() << "no error";
    } catch (const zelk::Error& e) {
        EXPECT_STREQ(e.what(), "json: unsupported value: NaN");
    }
    EXPECT_EQ(out.str(), "");
}

// A list text held in blocks: many elements, some longer than a block, read back whole.
TEST(JSONText, LongListTextKeptInBlocks) {
    Json list = Json::array();
    for (int i = 0; i < 3000; i++)
        list.push_back({{"i", i}, {"text", std::string(i % 1000 == 0 ? 100000 : 20, 'a' + i % 26)}});
    zelk::util::JSONListText text({.indent = true});
    for (const auto& item : list) text.add(item);
    EXPECT_EQ(text.size(), list.size());
    std::ostringstream out;
    text.write(out);
    EXPECT_EQ(out.str(), encodeJSON(list, {.indent = true}));
    EXPECT_EQ(text.size(), 0u);
}

// An object whose long list is written element by element reads as the whole object written at
// once, the list in its own place among the members; a bad element or a missing member writes
// nothing.
TEST(JSONText, ObjectWithListWrittenElementByElement) {
    const Json objects[] = {
        Json::parse(R"({"check":{"id":"u1"},"results":[],"days":[1]})"),
        Json::parse(R"({"check":{"id":"u1"},"results":[{"ok":true,"e":"<x>"},[1,[]],{}],"days":[1]})"),
        Json::parse(R"({"results":[1,2]})"),
    };
    for (const auto& object : objects) {
        const Json& list = object["results"];
        for (bool indent : {false, true}) {
            const zelk::util::JSONTextOptions o{.indent = indent};
            std::ostringstream out;
            zelk::util::writeJSONWithList(out, object, "results", list.size(), [&](size_t i) { return list[i]; }, o);
            EXPECT_EQ(out.str(), encodeJSON(object, o)) << object.dump() << " indent " << indent;
            // The elements written straight to text, and the list's text made before the object.
            std::ostringstream text;
            zelk::util::writeJSONWithList(
                text, object, "results", list.size(),
                [&](size_t i, zelk::util::JSONTextWriter& w) { w.value(list[i]); }, o);
            EXPECT_EQ(text.str(), out.str()) << object.dump() << " indent " << indent;
            zelk::util::JSONListText held(o, 1);
            for (const auto& item : list) held.add(item);
            std::ostringstream kept;
            zelk::util::writeJSONWithList(kept, object, "results", held, o);
            EXPECT_EQ(kept.str(), out.str()) << object.dump() << " indent " << indent;
        }
    }
    Json bad = Json::array({1, std::nan("")});
    for (const char* key : {"results", "missing"}) {
        std::ostringstream out;
        EXPECT_THROW(zelk::util::writeJSONWithList(out, objects[0], key, bad.size(), [&](size_t i) { return bad[i]; }),
                     zelk::Error);
        EXPECT_THROW(zelk::util::writeJSONWithList(
                         out, objects[0], key, bad.size(),
                         [&](size_t i, zelk::util::JSONTextWriter& w) { w.number(bad[i].get<double>()); }),
                     zelk::Error);
        EXPECT_EQ(out.str(), "");
    }
}

// Writes v piece by piece, as a record's direct writer does.
void writePieces(zelk::util::JSONTextWriter& w, const Json& v) {
    switch (v.type()) {
        case Json::value_t::object:
            w.beginObject();
            for (auto it = v.begin(); it != v.end(); ++it) {
                w.key(it.key());
                writePieces(w, it.value());
            }
            return w.endObject();
        case Json::value_t::array:
            w.beginArray();
            for (const auto& item : v) writePieces(w, item);
            return w.endArray();
        case Json::value_t::string: return w.string(v.get<std::string>());
        case Json::value_t::boolean: return w.boolean(v.get<bool>());
        case Json::value_t::number_integer: return w.number(v.get<int64_t>());
        case Json::value_t::number_unsigned: return w.number(v.get<uint64_t>());
        case Json::value_t::number_float: return w.number(v.get<double>());
        default: return w.null();
    }
}

// A value written piece by piece, or with whole values in its places, reads as the value
// encoded at once, at any depth of a document; a writer that writes nothing throws where the
// text would fail.
TEST(JSONText, WriterPieceByPiece) {
    const Json values[] = {
        Json::parse(R"({"a":[],"b":{},"c":[1,[2,{}],{"d":[null]}],"e":"<\u2028>","f":-1,"g":18446744073709551615,"h":0.5})"),
        Json::parse(R"([[],[[]],{"x":{"y":{}}},true,false])"),
        Json::parse(R"("plain")"),
        Json::object(),
    };
    for (const auto& v : values) {
        for (bool indent : {false, true}) {
            for (int depth : {0, 2}) {
                const zelk::util::JSONTextOptions o{.indent = indent};
                std::string want = encodeJSON(v, o);
                if (indent) {
                    // At `depth` every line after the first is indented two blanks more per level.
                    std::string deeper;
                    for (char c : want) deeper += c == '\n' ? "\n" + std::string(2 * depth, ' ') : std::string(1, c);
                    want = deeper;
                }
                std::string pieces, whole = "x";
                zelk::util::JSONTextWriter a(pieces, o, depth), b(whole, o, depth);
                writePieces(a, v);
                b.value(v);
                EXPECT_EQ(pieces, want) << v.dump() << " indent " << indent << " depth " << depth;
                EXPECT_EQ(whole, "x" + want) << v.dump();
                zelk::util::JSONTextWriter check(o);
                writePieces(check, v);
            }
        }
    }
    zelk::util::JSONTextWriter check({});
    check.beginArray();
    check.number(1.0);
    EXPECT_THROW(check.number(std::nan("")), zelk::Error);
    EXPECT_THROW(check.value(Json::array({INFINITY})), zelk::Error);
}

// A writer keeps its own copy of the options: given as a temporary, they are gone once the
// writer is made (the sanitizer build sees a read of them).
TEST(JSONText, WriterOptionsGivenAsATemporary) {
    std::string text;
    zelk::util::JSONTextWriter w(text, {.indent = true, .escapeHTML = false});
    w.beginObject();
    w.key("a");
    w.string("<b>");
    w.endObject();
    EXPECT_EQ(text, "{\n  \"a\": \"<b>\"\n}");
}

}  // namespace
