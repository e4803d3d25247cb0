/*
 * Fixes the text the JSON and YAML writers give for a generic tree, from single numbers and
 * strings to nested lists and maps. Most tests pair an input with its exact output. One goes round
 * instead: it writes YAML, loads it with yaml-cpp, rebuilds a tree through fromYAML and compares
 * that with the input, whose numbers asDoubles has first made doubles. The last tests drive the
 * YAML emitter by hand, where keys, values, begins and ends must come in a valid order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "api/json_parse.hpp"
#include "output/json_writer.hpp"
#include "output/yaml_writer.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

namespace {

using zelk::Json;
using zelk::output::EncodeJSON;
using zelk::output::EncodeYAML;

TEST(JSONWriter, StringEscapes) {
    struct Case {
        std::string in;
        const char* want;
    };
    // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD and the text goes on after
    // it. Valid letters outside ASCII pass unescaped, except the two line separators U+2028 and
    // U+2029.
    const Case cases[] = {
        {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
        {"bad\xFFz", R"("bad\ufffdz")"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeJSON(Json(c.in)), c.want) << c.in;
    // With false the output is compact, on one line. Keys are escaped just as values are.
    EXPECT_EQ(EncodeJSON(Json::object({{"<k>", 1}}), false), R"({"\u003ck\u003e":1})");
}

TEST(JSONWriter, Numbers) {
    struct Case {
        Json in;
        const char* want;
    };
    // Integers keep all their digits, up to the largest unsigned 64-bit value. Doubles take a
    // short form that reads back the same, with an exponent from 1e21 up and below 1e-6, so 1e-6
    // is still 0.000001. The 23-digit integer fits no integer type, is parsed as a double and
    // prints as one.
    const Case cases[] = {
        {Json(1000000), "1000000"},
        {Json(-42), "-42"},
        {Json(uint64_t(18446744073709551615ULL)), "18446744073709551615"},
        {Json(2.0), "2"},
        {Json(0.1), "0.1"},
        {Json(1.5e-7), "1.5e-7"},
        {Json(1e-6), "0.000001"},
        {Json(1e21), "1e+21"},
        {Json(123456789.0), "123456789"},
        {Json(-0.25), "-0.25"},
        {Json::parse("12345678901234567890123"), "1.2345678901234568e+22"},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeJSON(c.in), c.want);
    EXPECT_THROW(EncodeJSON(Json(std::nan(""))), zelk::Error);
}

TEST(JSONWriter, NothingWrittenOnEncodingError) {
    std::ostringstream out;
    // The valid 1 comes before the infinity, so a writer that sent out text while encoding would
    // leave a piece of the list in the stream.
    Json v = Json::array({1, std::numeric_limits<double>::infinity()});
    EXPECT_THROW(zelk::output::WriteJSON(out, v), zelk::Error);
    EXPECT_EQ(out.str(), "");
    EXPECT_THROW(zelk::output::WriteYAML(out, v), zelk::Error);
    EXPECT_EQ(out.str(), "");
}

TEST(YAMLWriter, Numbers) {
    struct Case {
        Json in;
        const char* want;
    };
    // Integers go through a double here too, with an exponent from a million up and below 0.0001.
    // 9007199254740993 is 2^53 + 1, which no double holds, so it ends in 2.
    const Case cases[] = {
        {Json(5), "5"},
        {Json(0.25), "0.25"},
        {Json(1048576), "1.048576e+06"},
        {Json(1000000), "1e+06"},
        {Json(999999), "999999"},
        {Json(0.00001), "1e-05"},
        {Json(0.0001), "0.0001"},
        {Json(-2.5), "-2.5"},
        {Json(0), "0"},
        {Json(1e100), "1e+100"},
        {Json(9007199254740993ULL), "9.007199254740992e+15"},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeYAML(c.in), std::string(c.want) + "\n");
}

TEST(YAMLWriter, NumbersTheUserWroteGoThroughADoubleAsTheOthers) {
    // The texts kept of numbers no double holds are shown as every number is here.
    const Json v = zelk::api::parseUserJSON(R"({"a":123456789012345678901,"b":1e-400,"c":0.5})");
    // The 21-digit number is rounded to the nearest double, and 1e-400 is below the smallest one
    // and becomes 0.
    EXPECT_EQ(EncodeYAML(v), "a: 1.2345678901234568e+20\nb: 0\nc: 0.5\n");
    // Binary data has no form in this writer and is refused.
    EXPECT_THROW(EncodeYAML(Json::binary({1, 2})), zelk::Error);
}

TEST(YAMLWriter, TextQuoting) {
    struct Case {
        std::string in;
        const char* want;
    };
    // Double quotes mark texts that would change type or need an escape, single quotes those that
    // clash with the syntax. Inside single quotes a quote is doubled, so 'q becomes '''q'. Some
    // readers take yes and off as booleans and 12:30 as a base-60 number, hence their quotes;
    // 1.2.3 is no number and stays plain.
    const Case cases[] = {
        {"hello world", "hello world"},
        {"it's", "it's"},
        {"a:b", "a:b"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        // Texts that would read back as another type.
        {"true", "\"true\""},
        {"False", "\"False\""},
        {"yes", "\"yes\""},
        {"off", "\"off\""},
        {"null", "\"null\""},
        {"~", "\"~\""},
        {"", "\"\""},
        {"1.5", "\"1.5\""},
        {"42", "\"42\""},
        {"-7", "\"-7\""},
        {"0x1F", "\"0x1F\""},
        {"1_000", "\"1_000\""},
        {".5", "\".5\""},
        {"1e3", "\"1e3\""},
        {"12:30", "\"12:30\""},
        {"2026-10-01", "\"2026-10-01\""},
        {"2026-10-01T12:00:00Z", "\"2026-10-01T12:00:00Z\""},
        {".inf", "\".inf\""},
        {"1.2.3", "1.2.3"},
        {"v1", "v1"},
        // Texts that would break the syntax.
        {"a: b", "'a: b'"},
        {"- x", "'- x'"},
        {"#x", "'#x'"},
        {"a #b", "'a #b'"},
        {"'q", "'''q'"},
        {"*star", "'*star'"},
        {"---", "'---'"},
        {" lead", "' lead'"},
        {"trail ", "'trail '"},
        {"[x]", "'[x]'"},
        // Characters that need escapes.
        {"a\tb", "\"a\\tb\""},
        {"\xF0\x9F\x98\x80", "\"\\U0001F600\""},
        {std::string("\x01", 1), "\"\\x01\""},
        {"bad\xFF", "bad\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeYAML(Json(c.in)), std::string(c.want) + "\n") << c.in;
}

TEST(YAMLWriter, MultiLineTexts) {
    // The sign after the bar tells how the text ends: |- without a line break, | with one, |+ with
    // more than one.
    EXPECT_EQ(EncodeYAML(Json::object({{"k", "a\nb"}})), "k: |-\n    a\n    b\n");
    EXPECT_EQ(EncodeYAML(Json::object({{"k", "a\n\nb\n"}, {"z", 1}})), "k: |\n    a\n\n    b\nz: 1\n");
    EXPECT_EQ(EncodeYAML(Json::object({{"k", "a\n\n"}})), "k: |+\n    a\n\n");
    // The text starts with blanks of its own, so a reader could not work out the indentation from
    // the first line. The digit gives it: 4 for the block, and the other two blanks belong to the
    // text.
    EXPECT_EQ(EncodeYAML(Json::object({{"k", "  indented\nx"}})), "k: |4-\n      indented\n    x\n");
    // A blank before a line end cannot be kept in a block.
    EXPECT_EQ(EncodeYAML(Json::object({{"k", "a \nb"}})), "k: \"a \\nb\"\n");
    EXPECT_EQ(EncodeYAML(Json::array({"x\ny"})), "- |-\n  x\n  y\n");
    // A leading empty line needs the digit as well. In a list the block steps in by 2, not 4.
    EXPECT_EQ(EncodeYAML(Json::array({"\nx"})), "- |2-\n\n  x\n");
    EXPECT_EQ(EncodeYAML(Json::object({{"k", Json::array({" x\n"})}})), "k:\n    - |2\n       x\n");
}

TEST(YAMLWriter, Nesting) {
    Json v = Json::parse(R"({"spec":{"containers":[{"name":"web","ports":[80,443],"env":{}}],
                             "list":[[1,2],[]]},"empty":{}})");
    // Keys are sorted at every level, so env comes before name. A list under a key steps in by
    // four columns, but inside a list item by two, as the ports do. Empty maps and lists stay on
    // the line of their key or dash.
    EXPECT_EQ(EncodeYAML(v),
              "empty: {}\n"
              "spec:\n"
              "    containers:\n"
              "        - env: {}\n"
              "          name: web\n"
              "          ports:\n"
              "            - 80\n"
              "            - 443\n"
              "    list:\n"
              "        - - 1\n"
              "          - 2\n"
              "        - []\n");
}

TEST(YAMLWriter, NaturalKeyOrder) {
    using zelk::output::naturalLess;
    EXPECT_TRUE(naturalLess("a2", "a10"));
    EXPECT_FALSE(naturalLess("a10", "a2"));
    EXPECT_TRUE(naturalLess("a", "ab"));
    EXPECT_TRUE(naturalLess("B", "a"));
    EXPECT_TRUE(naturalLess("a_", "ab"));    // a non-letter before a letter...
    EXPECT_TRUE(naturalLess("a1b", "a1_"));  // ...except right after a digit
    // Both runs have the value 1, so the one without the leading zero goes first.
    EXPECT_TRUE(naturalLess("x1", "x01"));
    EXPECT_TRUE(naturalLess("9", "10"));
    // Byte order would put A (65) before _ (95); the rule that a non-letter precedes a letter
    // turns this round.
    EXPECT_TRUE(naturalLess("cpu_avg", "cpuAvg"));
    Json v = Json::object({{"b", 1}, {"a10", 1}, {"a2", 1}, {"A", 1}, {"_z", 1}});
    EXPECT_EQ(EncodeYAML(v), "_z: 1\nA: 1\na2: 1\na10: 1\nb: 1\n");
}

// Reads YAML back into the generic tree the writer starts from: plain scalars resolve by the
// core schema, quoted and block scalars stay texts.
Json fromYAML(const YAML::Node& n) {
    switch (n.Type()) {
        case YAML::NodeType::Null:
            return nullptr;
        case YAML::NodeType::Sequence: {
            Json a = Json::array();
            for (const auto& item : n) a.push_back(fromYAML(item));
            return a;
        }
        case YAML::NodeType::Map: {
            Json o = Json::object();
            // Keys are taken as text without resolving their type, so a key "true" stays a string.
            for (const auto& kv : n) o[kv.first.as<std::string>()] = fromYAML(kv.second);
            return o;
        }
        case YAML::NodeType::Scalar: {
            std::string s = n.Scalar();
            // yaml-cpp gives plain scalars the tag "?" and quoted or block ones another. Without
            // this check a quoted "1.5" would come back as a number and hide a quoting mistake.
            if (n.Tag() != "?") return s;
            if (s == "true") return true;
            if (s == "false") return false;
            if (s == "null" || s == "~" || s.empty()) return nullptr;
            char* end = nullptr;
            double d = std::strtod(s.c_str(), &end);
            // The whole text has to be a number: for 12:30 strtod stops at the colon, and the
            // scalar stays a text.
            if (end && *end == 0 && !s.empty()) return d;
            return s;
        }
        default:
            return nullptr;
    }
}

// The tree the writer prints: every number a double.
Json asDoubles(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_array()) {
        Json a = Json::array();
        for (const auto& x : v) a.push_back(asDoubles(x));
        return a;
    }
    if (v.is_object()) {
        Json o = Json::object();
        for (auto it = v.begin(); it != v.end(); ++it) o[it.key()] = asDoubles(it.value());
        return o;
    }
    // Texts, booleans and null are returned unchanged.
    return v;
}

bool sameTree(const Json& a, const Json& b) {
    if (a.is_object() && b.is_object()) {
        // The writer sorts keys, so maps are compared without regard to order. Equal sizes and
        // every key of one found in the other are enough, since keys are unique.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it)
            if (!b.contains(it.key()) || !sameTree(it.value(), b.at(it.key()))) return false;
        return true;
    }
    // Whatever is not a pair of maps is left to the equality of Json, lists included.
    return a == b;
}

TEST(YAMLWriter, ReadsBackToTheSameData) {
    // Written plain, many of these texts would come back as another type, break the syntax or lose
    // blanks and line breaks. The keys include such cases too: an empty one, one with a colon, one
    // that reads as a boolean and one over two lines.
    Json v = Json::parse(R"({
      "texts": ["true", "null", "1.5", "", "a: b", "- x", "#c", "x #c", "yes", "12:30", "0o17",
                "2026-10-01", "multi\nline\n", "tail \nx", " lead", "tab\there", "quote\"s'",
                "\\back", "{brace}", "%pct", "@at", "`tick", "!bang", "&amp", "*ref", "|pipe",
                ">gt", "?q", "? q", ":c", "a:", "caf\u00e9 \u2603", "\ud83d\ude00", "x\u2028y",
"--- doc", "...", "\n\nlead breaks", "end\n\n\n"],
      "numbers": [0, 1, -1, 1000000, 1048576, 0.00001, 1.5, 1e21, 123456.75],
      "nested": {"a2": {"b": [[], {}, [{"k": "v", "n": null}]]}, "a10": true, "": "empty key",
                 "key: colon": 1, "true": false, "multi\nkey": 2},
      "null": null
    })");
    std::string y = EncodeYAML(v);
    YAML::Node n;
    // Has to be an ASSERT: if the YAML does not load, there is no tree to compare. The text is
    // printed to show what failed.
    ASSERT_NO_THROW(n = YAML::Load(y)) << y;
    Json back = fromYAML(n);
    EXPECT_TRUE(sameTree(back, asDoubles(v))) << y << "\n---\n" << back.dump(2);
}

}  // namespace

namespace {

using zelk::output::YAMLEmitter;

TEST(YAMLEmitter, CommentsBlankLinesAndFlowLists) {
    // Indents by two columns; the default, seen in the next test, is four.
    YAMLEmitter e(2);
    e.BeginMap();
    e.Comment("head\nsecond line");
    e.Key("a");
    // A line comment is given after the key and before the value. For a map it ends the key's
    // line; for a scalar, as with b below, it is held back until the value has been written.
    e.LineComment("after a");
    e.BeginMap();
    e.Comment("inside");
    e.Key("ports");
    e.BeginFlowSeq();
    e.Int(80);
    // The comma would split the item in a flow list, so this text is quoted while x stays plain.
    e.Text("a,b");
    e.Text("x");
    e.EndSeq();
    e.Key("empty");
    e.BeginFlowSeq();
    e.EndSeq();
    e.EndMap();
    e.BlankLine();
    e.Key("b");
    e.LineComment("after b");
    e.Text("12:30", zelk::output::TextStyle::DoubleQuoted);
    e.Key("c");
    // A block list that gets no items is written as [] on the key's line.
    e.BeginSeq();
    e.EndSeq();
    e.EndMap();
    EXPECT_EQ(e.Finish(),
              "# head\n"
              "# second line\n"
              "a:  # after a\n"
              "  # inside\n"
              "  ports: [80, 'a,b', x]\n"
              "  empty: []\n"
              "\n"
              "b: \"12:30\"  # after b\n"
              "c: []\n");
}

// Each refused call must leave the emitter as it was: the same one goes on after every exception,
// and the final text holds just the valid calls.
TEST(YAMLEmitter, Misuse) {
    YAMLEmitter e;
    e.BeginMap();
    EXPECT_THROW(e.Text("no key"), std::logic_error);
    e.Key("k");
    EXPECT_THROW(e.Key("twice"), std::logic_error);
    // The key still waits for its value, so the map cannot end yet.
    EXPECT_THROW(e.EndMap(), std::logic_error);
    e.Text("a\nb");
    // After a block text there is no place for a comment on the same line: a # there would be read
    // as part of the text.
    EXPECT_THROW(e.LineComment("on the text's last line"), std::logic_error);
    // The map is still open; Finish succeeds once EndMap has closed it.
    EXPECT_THROW(e.Finish(), std::logic_error);
    e.EndMap();
    EXPECT_EQ(e.Finish(), "k: |-\n    a\n    b\n");
}

}  // namespace
