/*
 * Checks the exact text a value turns into as JSON, YAML and an aligned table, and with it the
 * list outputs, the aligner and the cell helpers. The printer tests mostly go through print(),
 * which runs a Printer over a string stream and returns what it wrote. JSON and YAML come from the
 * value itself, while the table comes from a callback that fills a TableWriter. The list tests
 * take the output of the whole value as the reference and compare the text of a list added element
 * by element with it, so both ways of printing must stay byte for byte the same.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "output/aligner.hpp"
#include "output/printer.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

namespace {

using zelk::Json;
using zelk::output::Printer;
using zelk::output::TableWriter;

// Has the kinds of field the formats treat differently: an optional list that prints as null when
// absent, and a map and a text that are left out when empty. cpu is a double so that a test can
// store a NaN, which no format can encode.
struct Proj {
    std::string id;
    std::string name;
    int64_t replicas = 0;
    double cpu = 0;
    std::optional<std::vector<std::string>> tags;
    std::map<std::string, std::string> labels;
    std::string note;
};
// JSON keys come out in the order given here, while YAML sorts them, so cpu leads there. tags
// lacks OmitEmpty, which is why an absent list still shows as null.
ZELK_RECORD(Proj, F("id", &Proj::id), F("name", &Proj::name), F("replicas", &Proj::replicas),
            F("cpu", &Proj::cpu), F("tags", &Proj::tags), F("labels", &Proj::labels, OmitEmpty),
            F("note", &Proj::note, OmitEmpty))

Proj sample() {
    // The name holds characters that JSON escapes and the other formats leave alone. The million
    // shows a second difference: it stays 1000000 in JSON and becomes 1e+06 in YAML. The empty
    // note must not appear in JSON or YAML.
    return Proj{"p1", "<web> & api", 1000000, 0.25, std::vector<std::string>{"a", "b"},
                {{"team", "x"}, {"env", "prod"}}, ""};
}

// fill may stay empty for JSON and YAML, which do not call it; the tests pass one whenever they
// ask for a table.
template <class T>
std::string print(const std::string& format, const T& v, const zelk::output::FillFunc& fill = nullptr) {
    std::ostringstream out;
    Printer{&out, format}.Print(v, fill);
    return out.str();
}

// Values line up three blanks after the longest label: "Replicas:" takes 9 columns, so each value
// starts after 12.
void fillProj(TableWriter& t, const Proj& p) {
    t.KV("ID", p.id);
    t.KV("Name", p.name);
    t.KV("Replicas", std::to_string(p.replicas));
}

TEST(Printer, RecordInThreeFormats) {
    Proj p = sample();
    EXPECT_EQ(print("json", p),
              "{\n"
              "  \"id\": \"p1\",\n"
              "  \"name\": \"\\u003cweb\\u003e \\u0026 api\",\n"
              "  \"replicas\": 1000000,\n"
              "  \"cpu\": 0.25,\n"
              "  \"tags\": [\n"
              "    \"a\",\n"
              "    \"b\"\n"
              "  ],\n"
              "  \"labels\": {\n"
              "    \"env\": \"prod\",\n"
              "    \"team\": \"x\"\n"
              "  }\n"
              "}\n");
    EXPECT_EQ(print("yaml", p),
              "cpu: 0.25\n"
              "id: p1\n"
              "labels:\n"
              "    env: prod\n"
              "    team: x\n"
              "name: <web> & api\n"
              "replicas: 1e+06\n"
              "tags:\n"
              "    - a\n"
              "    - b\n");
    EXPECT_EQ(print("table", p, [&](TableWriter& t) { fillProj(t, p); }),
              "ID:         p1\n"
              "Name:       <web> & api\n"
              "Replicas:   1000000\n");
}

TEST(Printer, ListInThreeFormats) {
    Proj a = sample();
    Proj b{"p2", "db", 2, 1.5, std::nullopt, {}, "multi\nline"};
    std::vector<Proj> list{a, b};
    // Captures the list by reference, so it has to run while the list is alive; print() calls it
    // before returning.
    auto fill = [&](TableWriter& t) {
        t.Header("ID", "NAME", "REPLICAS");
        for (const auto& p : list) t.Row(p.id, p.name, std::to_string(p.replicas));
        t.Note("{} projects", list.size());
    };
    // The longest name has 11 characters, so the NAME column is 14 wide with its three blanks. The
    // note is not part of the columns and follows the last row.
    EXPECT_EQ(print("table", list, fill),
              "ID   NAME          REPLICAS\n"
              "p1   <web> & api   1000000\n"
              "p2   db            2\n"
              "2 projects\n");
    // The second element has no tags and no labels: the first prints as null, the second vanishes.
    // Its note spans two lines and so becomes a block text, with |- because it does not end in a
    // line break.
    EXPECT_EQ(print("yaml", list),
              "- cpu: 0.25\n"
              "  id: p1\n"
              "  labels:\n"
              "    env: prod\n"
              "    team: x\n"
              "  name: <web> & api\n"
              "  replicas: 1e+06\n"
              "  tags:\n"
              "    - a\n"
              "    - b\n"
              "- cpu: 1.5\n"
              "  id: p2\n"
              "  name: db\n"
              "  note: |-\n"
              "    multi\n"
              "    line\n"
              "  replicas: 2\n"
              "  tags: null\n");
    std::string json = print("json", list);
    EXPECT_THAT(json, testing::StartsWith("[\n  {\n    \"id\": \"p1\",\n"));
    EXPECT_THAT(json, testing::HasSubstr("    \"cpu\": 1.5,\n    \"tags\": null,\n    \"note\": \"multi\\nline\"\n  }\n]\n"));
    // Lists go out element by element, as the whole list as one value would.
    EXPECT_EQ(json, print("json", Json(list)));
    EXPECT_EQ(print("yaml", list), print("yaml", Json(list)));
    // An element JSON cannot hold: nothing is written.
    b.cpu = std::nan("");
    // The copy with the NaN goes last, after two elements that encode well. An output that wrote
    // them as it went would leave text behind before the error.
    list.push_back(b);
    std::ostringstream out;
    EXPECT_THROW(Printer(&out, "json").Print(list), zelk::Error);
    EXPECT_EQ(out.str(), "");
}

// A list whose elements come one at a time prints as the whole list does; a cleared list starts
// again; an element that cannot be encoded writes nothing, and its error comes at the end.
TEST(Printer, ListOutputAsTheWholeList) {
    Proj a = sample();
    Proj b{"p2", "db", 2, 1.5, std::nullopt, {}, "multi\nline"};
    for (const char* format : {"json", "yaml"}) {
        // The empty list is worth its own round: an Add followed by Clear must end as [] does,
        // with no trace of the removed element.
        for (const std::vector<Proj>& list : {std::vector<Proj>{}, std::vector<Proj>{a, b}}) {
            std::ostringstream out;
            zelk::output::ListOutput items = Printer(&out, format).StartList();
            items.Add(b);
            items.Clear();
            for (const auto& p : list) items.Add(p);
            items.Finish();
            EXPECT_EQ(out.str(), print(format, list)) << format << " " << list.size();
        }
        Proj bad = b;
        bad.cpu = std::nan("");
        std::ostringstream out;
        zelk::output::ListOutput items = Printer(&out, format).StartList();
        items.Add(a);
        // This Add must not throw, as it stands outside EXPECT_THROW. The good element after it
        // must not cover up the error either.
        items.Add(bad);
        items.Add(b);
        EXPECT_THROW(items.Finish(), zelk::Error) << format;
        EXPECT_EQ(out.str(), "") << format;
    }
}

// Each kind of list ends its own way: a whole list with no value, a member list with the value
// that holds it.
template <class L, class... A>
concept Finishes = requires(L& l, const A&... a) { l.Finish(a...); };
// The concept turns a call that would not compile into false, so a Finish with the wrong arguments
// is caught while building, not while running.
static_assert(Finishes<zelk::output::ListOutput> && !Finishes<zelk::output::ListOutput, Json>);
static_assert(Finishes<zelk::output::MemberListOutput, Json> && !Finishes<zelk::output::MemberListOutput>);

// A list that is a member of a value known only at its end prints as the whole value does, in
// the member's place.
TEST(Printer, MemberListOutputAsTheWholeValue) {
    const std::vector<Proj> list = {sample(), Proj{"p2", "db", 2, 1.5, std::nullopt, {}, "multi\nline"}};
    for (const char* format : {"json", "yaml"}) {
        std::ostringstream out;
        zelk::output::MemberListOutput items = Printer(&out, format).StartList("items");
        items.Add(list[1]);
        items.Clear();
        for (const auto& p : list) items.Add(p);
        Json value = Json::object();
        value["count"] = 2;
        // The null keeps the place of the list between count and next. JSON keeps the order in
        // which keys were added, so leaving the key out until the end would move the list.
        value["items"] = nullptr;
        value["next"] = "x";
        items.Finish(value);
        // The reference is the same value with the list filled in; the one given to Finish still
        // holds the null.
        Json whole = value;
        whole["items"] = list;
        EXPECT_EQ(out.str(), print(format, whole)) << format;
    }
}

// A std::map sorts by bytes, so a10 comes before a2. JSON and the table keep that order, while
// YAML sorts again.
TEST(Printer, MapInThreeFormats) {
    std::map<std::string, int> m{{"b", 2}, {"a10", 1}, {"a2", 3}};
    EXPECT_EQ(print("json", m), "{\n  \"a10\": 1,\n  \"a2\": 3,\n  \"b\": 2\n}\n");
    // Natural order: digit runs compare by value.
    EXPECT_EQ(print("yaml", m), "a2: 3\na10: 1\nb: 2\n");
    EXPECT_EQ(print("table", m,
                    [&](TableWriter& t) {
                        for (const auto& [k, v] : m) t.KV(k, std::to_string(v));
                    }),
              "a10:   1\na2:    3\nb:     2\n");
}

// Absent and empty stay distinct in both formats: null for no list, [] for a list without
// elements.
TEST(Printer, AbsentAndEmptyLists) {
    std::optional<std::vector<Proj>> absent;
    std::vector<Proj> empty;
    EXPECT_EQ(print("json", absent), "null\n");
    EXPECT_EQ(print("json", empty), "[]\n");
    EXPECT_EQ(print("yaml", absent), "null\n");
    EXPECT_EQ(print("yaml", empty), "[]\n");
    EXPECT_EQ(print("yaml", std::map<std::string, std::vector<int>>{{"a", {}}}), "a: []\n");
}

TEST(Printer, FillNotCalledInMachineFormats) {
    bool called = false;
    auto fill = [&](TableWriter&) { called = true; };
    print("json", 1, fill);
    print("yaml", 1, fill);
    EXPECT_FALSE(called);
    print("table", 1, fill);
    EXPECT_TRUE(called);
    // The stream may be null here because only the format is asked about. Its name is compared
    // with case, so "JSON" does not count as a machine format.
    EXPECT_TRUE(Printer(nullptr, "json").Machine());
    EXPECT_TRUE(Printer(nullptr, "yaml").Machine());
    EXPECT_FALSE(Printer(nullptr, "JSON").Machine());
    EXPECT_FALSE(Printer(nullptr, "table").Machine());
}

TEST(Printer, WriteErrorIsReported) {
    std::ostringstream out;
    // With the bad bit set beforehand every write fails, and the printer has to turn that into an
    // error of its own. The table case adds a note so that there is something to write.
    out.setstate(std::ios::badbit);
    EXPECT_THROW(Printer(&out, "json").Print(1), zelk::Error);
    EXPECT_THROW(Printer(&out, "table").Print(1, [](TableWriter& t) { t.Note("x"); }), zelk::Error);
}

// Pairs and table are aligned apart from each other: values of pairs start after 13 columns, the
// second table column after 6. A note without arguments is not read as a format, so its braces
// stay.
TEST(TableWriter, PairsThenTableThenNotes) {
    TableWriter t;
    t.KV("Name", "web");
    t.KV("Region ID", "eu-1");
    t.Header("ID", "NAME", "AGE");
    t.Row("p1", "web", "2d");
    t.Row("p22", "api-long", "5m");
    t.Note("{} projects", 2);
    t.Note("plain note {}");
    std::ostringstream out;
    t.Render(out);
    EXPECT_EQ(out.str(),
              "Name:        web\n"
              "Region ID:   eu-1\n"
              "\n"
              "ID    NAME       AGE\n"
              "p1    web        2d\n"
              "p22   api-long   5m\n"
              "2 projects\n"
              "plain note {}\n");
}

TEST(TableWriter, TitlesRowsAndPairsCombinations) {
    // Each call starts from a new TableWriter, so no titles or rows carry over between the cases.
    auto render = [](const std::function<void(TableWriter&)>& f) {
        TableWriter t;
        f(t);
        std::ostringstream out;
        t.Render(out);
        return out.str();
    };
    EXPECT_EQ(render([](TableWriter& t) { t.Note("only"); }), "only\n");
    EXPECT_EQ(render([](TableWriter& t) { t.Header("A", "B"); }), "A   B\n");
    // Titles without rows are dropped when there are pairs, and so is the blank line.
    EXPECT_EQ(render([](TableWriter& t) {
                  t.KV("k", "v");
                  t.Header("A", "B");
                  t.Note("n");
              }),
              "k:   v\nn\n");
    // A second Header replaces the first instead of adding a row.
    EXPECT_EQ(render([](TableWriter& t) {
                  t.Header("OLD");
                  t.Header(std::vector<std::string>{"X", "Y"});
                  t.Row({"1", "2"});
              }),
              "X   Y\n1   2\n");
    EXPECT_EQ(render([](TableWriter&) {}), "");
}

// A cell's width is the widest in its block plus three blanks: "ccc" makes the first column 6
// wide. In the third text the middle line ends at its second cell, so that column splits into two
// blocks, and "yyyyy" below does not widen the "b" above.
TEST(Aligner, RaggedBlocks) {
    using zelk::output::Aligner;
    // Column 0 of the first two lines forms one block; "e" ends it; the last line starts a new
    // block with an empty first cell. Last cells are never padded.
    EXPECT_EQ(Aligner::Align("a\tbb\tc\nccc\td\ne\n\tf\tg\n"),
              "a     bb   c\n"
              "ccc   d\n"
              "e\n"
              "   f   g\n");
    // Widths count code points, not bytes.
    EXPECT_EQ(Aligner::Align("\xC3\xA9\xC3\xA9\tx\nab\ty\n"), "\xC3\xA9\xC3\xA9   x\nab   y\n");
    // A column continues through lines with more columns and stops where one lacks it.
    EXPECT_EQ(Aligner::Align("a\tb\tc\naaaa\tb\nx\tyyyyy\tz\n"),
              "a      b   c\n"
              "aaaa   b\n"
              "x      yyyyy   z\n");
    // Without tabs the text is returned as it is, and no final line break is added.
    EXPECT_EQ(Aligner::Align("no tabs\nat all"), "no tabs\nat all");
}

TEST(Cells, DashTruncateDuration) {
    using namespace std::chrono_literals;
    using zelk::output::Dash;
    using zelk::output::Duration;
    using zelk::output::Truncate;
    EXPECT_EQ(Dash(""), "-");
    EXPECT_EQ(Dash("   "), "-");
    EXPECT_EQ(Dash("\t\n"), "-");
    EXPECT_EQ(Dash(" a "), " a ");

    // The ellipsis counts towards the limit, so a limit of 4 keeps three letters. A text that just
    // fits is not cut, and a line break becomes a blank to keep the cell on one line.
    EXPECT_EQ(Truncate("abcdef", 4), "abc\xE2\x80\xA6");
    EXPECT_EQ(Truncate("abcd", 4), "abcd");
    EXPECT_EQ(Truncate("ab\nc", 10), "ab c");
    EXPECT_EQ(Truncate("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xE2\x80\xA6");
    EXPECT_EQ(Truncate("abc", 1), "\xE2\x80\xA6");

    struct Case {
        zelk::Duration d;
        const char* want;
    };
    // Durations round down to one unit, and negative ones become 0s. Days start at 48 hours: 47h
    // 59min is still 47h.
    const Case cases[] = {{-5s, "0s"},     {0s, "0s"},        {59s + 500ms, "59s"}, {60s, "1m"},
                          {90s, "1m"},     {59min + 59s, "59m"}, {1h, "1h"},       {24h, "24h"},
                          {47h + 59min, "47h"}, {48h, "2d"},   {30 * 24h, "30d"}};
    for (const auto& c : cases) EXPECT_EQ(Duration(c.d), c.want) << c.d.count();
}

TEST(Cells, Age) {
    using namespace std::chrono_literals;
    using zelk::output::Age;
    // Taken once for all cases. The offsets lie well inside their unit (90s stays 1m until 120s),
    // so the little time a check takes cannot change the text. Default and minimum time points
    // count as unset.
    auto now = std::chrono::system_clock::now();
    EXPECT_EQ(Age(std::nullopt), "-");
    EXPECT_EQ(Age(std::chrono::system_clock::time_point{}), "-");
    EXPECT_EQ(Age(std::chrono::system_clock::time_point::min()), "-");
    EXPECT_EQ(Age(now + 1h), "0s");
    EXPECT_EQ(Age(now - 90s), "1m");
    EXPECT_EQ(Age(now - 50h), "2d");
}

}  // namespace
