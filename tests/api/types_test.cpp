/*
 * These tests pin down how server JSON becomes typed values: unwrapping an answer, reading
 * integers without loss, and accepting values that arrive in several shapes. Most feed literal
 * text to a decoder and compare either the value or the exact error text. Small records declared
 * here stand for real answers, so that nested field paths in errors can be checked. Two tests also
 * pass through a fake HTTP API, and the file helpers are checked on their own. The last test runs
 * one table of numbers through several readers to show that they agree.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "api/client.hpp"
#include "api/decode.hpp"
#include "api/object_map.hpp"
#include "api/mcp/mcp.hpp"
#include "api/models/models_types.hpp"
#include "api/triggers/topics.hpp"
#include "api/types.hpp"
#include "api/workflows/workflows_types.hpp"
#include "support/api_fixture.hpp"
#include "support/fake_api.hpp"
#include "support/error_text.hpp"
#include "support/test_app.hpp"

using zelk::test::fsPath;
using zelk::test::errorText;

using zelk::Json;
using namespace zelk::api;

namespace {

struct Item {
    std::string ID;
    std::string Name;
    FlexID Num;
};
// OmitEmpty applies when writing only; a record read without "num" simply keeps an empty one.
ZELK_RECORD(Item, F("id", &Item::ID), F("name", &Item::Name), F("num", &Item::Num, OmitEmpty))

// Every shape an integer member comes in, beside the two flexible values that keep a number's text.
struct Counts {
    int64_t Big = 0;
    int Small = 0;
    std::optional<int64_t> Maybe;
    std::vector<int64_t> List;
    std::map<std::string, int64_t> ByName;
    std::optional<std::vector<int64_t>> Steps;
    FlexID Ref;
    EnvMap Env;
};
// The key given here is also the name used in errors: a bad value in ByName is reported under
// "by_name", followed by its map key.
ZELK_RECORD(Counts, F("big", &Counts::Big), F("small", &Counts::Small), F("maybe", &Counts::Maybe),
            F("list", &Counts::List), F("by_name", &Counts::ByName), F("steps", &Counts::Steps),
            F("ref", &Counts::Ref), F("env", &Counts::Env))
struct Outer {
    // Nesting Counts once as a member and once in a list gives error paths of both kinds,
    // "inner.big" and "rows.big".
    Counts Inner;
    std::vector<Counts> Rows;
};
ZELK_RECORD(Outer, F("inner", &Outer::Inner), F("rows", &Outer::Rows))

}  // namespace

TEST(Envelopes, DecodeData) {
    Item a;
    // With nothing beside it, a "data" object is the record itself and gets unwrapped.
    decodeData(R"({"data":{"id":"x","name":"inner"}})", a);
    EXPECT_EQ(a.ID, "x");
    EXPECT_EQ(a.Name, "inner");
    Item b;
    // Here the answer has its own id and name, so it is the record and "data" is just one more
    // member. Unwrapping it would give "z".
    decodeData(R"({"id":"y","name":"outer","data":{"id":"z"}})", b);
    EXPECT_EQ(b.ID, "y");
    Item c;
    // A "data" that is a list, or null as in the next case, cannot be the record, so the outer
    // object is read.
    decodeData(R"({"id":"w","data":[1]})", c);
    EXPECT_EQ(c.ID, "w");
    Item d;
    decodeData(R"({"data":null,"name":"n"})", d);
    EXPECT_EQ(d.Name, "n");
    // The label passed in opens the error message, which tells the user what was being decoded.
    EXPECT_EQ(errorText([] { decodeData<Item>("[1]", "item"); }),
              "decode item: type must be object, but is array");
    EXPECT_EQ(decodeData<Item>(R"({"data":{"id":"q","num":12}})", "item").Num.String(), "12");
}

TEST(Envelopes, DecodeList) {
    // The list and the page start with marker values, so that "left alone" can be told apart from
    // "reset to empty or zero".
    std::vector<Item> out{{"keep", "", {}}};
    Page page{9, 9, 9, 9};
    // A blank body is no error and touches neither output.
    decodeList("  ", out, &page);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(page.Total, 9);

    decodeList(R"([{"id":"a"},{"id":"b"}])", out, &page);
    // The decoded items replace the old content: with appending, "keep" would still be there and
    // the size would be 3.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].ID, "b");
    EXPECT_EQ(page.Total, 9);  // a bare list carries no page

    decodeList(R"({"data":[],"meta":{"current_page":1,"last_page":1,"per_page":20,"total":0}})", out, &page);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(page.PerPage, 20);
    EXPECT_EQ(page.Total, 0);

    // The marker item is put back because the previous answer emptied the list. Passing no page is
    // allowed.
    out = {{"keep", "", {}}};
    decodeList(R"({"message":"nothing here"})", out, nullptr);
    EXPECT_EQ(out.size(), 1u);  // no data list: an empty answer, not an error

    // The paging members may also sit beside "data" instead of under "meta". This page starts at
    // zero, so the ignored "x" leaves PerPage at 0.
    Page top;
    decodeList(R"({"data":[{"id":"c"}],"current_page":2,"last_page":5,"per_page":"x","total":90})", out, &top);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(top.CurrentPage, 2);
    EXPECT_EQ(top.LastPage, 5);
    EXPECT_EQ(top.PerPage, 0);  // a member of another type is ignored
    EXPECT_EQ(top.Total, 90);

    EXPECT_THROW(decodeList(R"("text")", out, &top), std::exception);
    // rfind with position 0 tests that the message starts with the prefix; the rest of the text is
    // left open. A plain string member refuses the number 1, unlike a FlexID.
    EXPECT_EQ(errorText([] { decodeList<Item>(R"({"data":[{"id":1}]})", "items"); }).rfind("decode items: ", 0), 0u);
}

TEST(Envelopes, IntegersOutsideTheirMembersRangeAreMalformed) {
    struct Case {
        std::string inner;  // the members of "inner"
        std::string want;   // the error, or "" when it decodes
    };
    const std::string big = "does not fit a 64-bit integer";
    // The first row holds the largest 64-bit value and the smallest 32-bit and 64-bit ones, which
    // must still decode; the third is one past the top. Errors show the number as it is printed
    // after parsing, so 1e30 appears as 1e+30 and 1e19 as its full digits. A list error names only
    // the field, while a map error adds the key, as in "by_name.b".
    const Case cases[] = {
        {R"("big":9223372036854775807,"small":-2147483648,"maybe":-9223372036854775808)", ""},
        {R"("big":12.9,"list":[1,-2],"by_name":{"a":3},"steps":[4])", ""},  // a fraction is dropped as before
        {R"("big":9223372036854775808)", "field inner.big: 9223372036854775808 " + big},
        {R"("big":18446744073709551616)", "field inner.big: 18446744073709551616 " + big},
        {R"("big":1e30)", "field inner.big: 1e+30 " + big},
        {R"("big":-1e30)", "field inner.big: -1e+30 " + big},
        {R"("small":2147483648)", "field inner.small: 2147483648 does not fit a 32-bit integer"},
        {R"("maybe":1e19)", "field inner.maybe: 10000000000000000000 " + big},
        {R"("list":[1,-9.3e18])", "field inner.list: -9.3e+18 " + big},
        {R"("by_name":{"a":1,"b":1e19})", "field inner.by_name.b: 10000000000000000000 " + big},
        {R"("steps":[1e19])", "field inner.steps: 10000000000000000000 " + big},
        // The flexible values keep what was sent.
        {R"("ref":1e30,"env":{"x":1e30})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inner);
        const std::string body = R"({"inner":{)" + c.inner + "}}";
        // errorText gives "(no error)" when nothing is thrown, so one comparison covers the good
        // and the bad rows.
        EXPECT_EQ(errorText([&] { decodeData<Outer>(body, "counts"); }),
                  c.want.empty() ? "(no error)" : "decode counts: " + c.want);
    }
    Outer o = decodeData<Outer>(R"({"inner":{"big":12.9,"ref":1e30,"env":{"x":1e30}}})", "counts");
    EXPECT_EQ(o.Inner.Big, 12);
    EXPECT_FALSE(o.Inner.Ref.String().empty());
    // The value is written out in full, a 1 and thirty zeros, because an environment value is text
    // and has no integer range to fit.
    EXPECT_EQ(o.Inner.Env.at("x"), "1000000000000000000000000000000");

    // A record in a list, and the paging members read from the top of a list answer.
    EXPECT_EQ(errorText([] { decodeData<Outer>(R"({"rows":[{"big":1},{"big":1e30}]})", "counts"); }),
              "decode counts: field rows.big: 1e+30 " + big);
    // The records sit directly in the answer's list, so the path is just "small", with neither a
    // list name nor an index.
    EXPECT_EQ(errorText([] { decodeList<Counts>(R"([{"big":1},{"small":-1e10}])", "counts"); }),
              "decode counts: field small: -1e+10 does not fit a 32-bit integer");
    // Paging members are strict about range but lenient about type: a total that is too large
    // fails the whole decode, whereas the "x" for per_page in the test above was ignored.
    Page page;
    EXPECT_EQ(errorText([&] { decodeList<Counts>(R"({"data":[],"total":9223372036854775808})", "counts", &page); }),
              "decode counts: field total: 9223372036854775808 " + big);
}

TEST(FlexValues, FlexID) {
    struct Case { const char* in; const char* want; };
    // Numbers and quoted numbers give the same text. The last case is the largest unsigned 64-bit
    // value, which a signed integer could not hold.
    for (auto c : {Case{"12", "12"}, Case{"\"12\"", "12"}, Case{"null", ""}, Case{"-7", "-7"},
                   Case{"18446744073709551615", "18446744073709551615"}})
        EXPECT_EQ(Json::parse(c.in).get<FlexID>().String(), c.want) << c.in;
    EXPECT_THROW(Json::parse("true").get<FlexID>(), std::exception);
    // An ID is written as a string, so one that arrived as the number 12 goes back out as "12".
    EXPECT_EQ(Json(FlexID{"12"}).dump(), "\"12\"");
}

TEST(FlexValues, FlexInts) {
    // The boolean, the null and the object are skipped without an error, so nine items give six
    // ports. Strings are trimmed and may carry a plus sign; 3.9 becomes 3 and -2.5 becomes -2.
    auto v = Json::parse(R"([80, "8080", " 443 ", true, 3.9, null, {"a":1}, -2.5, "+5"])").get<FlexInts>();
    EXPECT_EQ(v, (FlexInts{80, 8080, 443, 3, -2, 5}));
    EXPECT_TRUE(Json::parse("null").get<FlexInts>().empty());
    // Text that is no number is an error instead of being skipped, because dropping it would hide
    // a mistyped port.
    EXPECT_EQ(errorText([] { Json::parse(R"([80, "http"])").get<FlexInts>(); }), "port \"http\" is not a number");
    // A port no 64-bit integer holds does not fit, sent as a number or as a text.
    for (const char* in : {"[9223372036854775808]", R"(["9223372036854775808"])", R"([" 18446744073709551615"])",
                           R"(["-99999999999999999999999"])"}) {
        // The message repeats a string item exactly as sent, with its spaces, and a number as its
        // JSON text, so the expected text is built the same way.
        const std::string text = Json::parse(in)[0].is_string() ? Json::parse(in)[0].get<std::string>()
                                                                 : Json::parse(in)[0].dump();
        EXPECT_EQ(errorText([&] { Json::parse(in).get<FlexInts>(); }),
                  "port \"" + text + "\" does not fit a 64-bit integer") << in;
    }
    // This one goes through parseJSON because 1e400 is beyond a double; the message can still show
    // the number as it was written.
    EXPECT_EQ(errorText([] { zelk::api::parseJSON<Json>("[1e400]").get<FlexInts>(); }),
              "port \"1e400\" does not fit a 64-bit integer");
    // A number is taken as an integer member takes it: a double only strictly inside the range.
    EXPECT_EQ(Json::parse("[9.21e18, -9223372036854774784.5]").get<FlexInts>(),
              (FlexInts{9210000000000000000, -9223372036854774784}));
    // Json::parse leaves this as a double equal to the lower limit, and a double at the limit is
    // refused. The same digits read through parseJSON are exact and accepted, as the last test
    // shows.
    EXPECT_EQ(errorText([] { Json::parse("[-9223372036854775808.0]").get<FlexInts>(); }),
              "port \"-9.223372036854776e+18\" does not fit a 64-bit integer");
    EXPECT_THROW(Json::parse("80").get<FlexInts>(), std::exception);
    EXPECT_EQ(Json(FlexInts{1, 2}).dump(), "[1,2]");
}

TEST(FlexValues, ObjectMap) {
    using Ints = ObjectMap<int64_t>;
    using Optional = ObjectMap<std::optional<int64_t>>;
    // An empty list counts as an empty map, with or without spaces; a list with items in it is
    // refused below.
    for (const char* empty : {"null", "[]", " [ ] ", "{}"}) {
        EXPECT_TRUE(Json::parse(empty).get<Ints>().empty()) << empty;
        EXPECT_TRUE(Json::parse(empty).get<Optional>().empty()) << empty;
    }
    // Strings and booleans are refused as values here, unlike in FlexInts, which parses the one
    // and skips the other.
    for (const char* bad : {"[1]", "5", "\"x\"", R"({"a":"1"})", R"({"a":true})"}) {
        EXPECT_THROW(Json::parse(bad).get<Ints>(), std::exception) << bad;
        EXPECT_THROW(Json::parse(bad).get<Optional>(), std::exception) << bad;
    }
    // A count past the range is an error naming its key, not a wrapped number.
    EXPECT_EQ(errorText([] { Json::parse(R"({"a":1,"b":9223372036854775808})").get<Ints>(); }),
              "field b: 9223372036854775808 does not fit a 64-bit integer");
    // This value fits an unsigned 64-bit integer, so a careless cast to a signed one would turn it
    // into -1.
    EXPECT_EQ(errorText([] { Json::parse(R"({"b":18446744073709551615})").get<Optional>(); }),
              "field b: 18446744073709551615 does not fit a 64-bit integer");
    // A number reads as every integer member reads it: 3.0 is 3, a fraction is dropped.
    EXPECT_EQ(Json::parse(R"({"a":3.0,"b":1.5})").get<Ints>(), (Ints{{"a", 3}, {"b", 1}}));
    // A null keeps its key but holds no value, which differs from the 0 of "a". The value of "c"
    // is 2^53 + 1, which a double would round to 9007199254740992, so the digits must not pass
    // through one.
    auto opt = Json::parse(R"({"b":null,"a":0,"c":9007199254740993})").get<Optional>();
    EXPECT_EQ(opt.at("a"), 0);
    EXPECT_FALSE(opt.at("b").has_value());
    EXPECT_EQ(opt.at("c"), 9007199254740993);
    // Keys are written in sorted order, not in the order received.
    EXPECT_EQ(Json(opt).dump(), R"({"a":0,"b":null,"c":9007199254740993})");
}

TEST(FlexValues, EnvMap) {
    EXPECT_TRUE(Json::parse("[]").get<EnvMap>().empty());
    // Any list reads as no variables, even one with items, where ObjectMap throws.
    EXPECT_TRUE(Json::parse("[1,2]").get<EnvMap>().empty());
    EXPECT_TRUE(Json::parse("null").get<EnvMap>().empty());
    // Each value becomes text: scalars as printed, 1e21 as plain digits, and a nested object as
    // compact JSON.
    auto m = Json::parse(R"({"B":1,"A":true,"C":null,"D":{"z":1,"a":[1.5,"<x>"]},"E":0.25,"F":1e21,"G":"text","H":8080})")
                 .get<EnvMap>();
    EXPECT_EQ(m["B"], "1");
    EXPECT_EQ(m["A"], "true");
    EXPECT_EQ(m["C"], "");
    EXPECT_EQ(m["D"], R"({"a":[1.5,"\u003cx\u003e"],"z":1})");
    EXPECT_EQ(m["E"], "0.25");
    EXPECT_EQ(m["F"], "1000000000000000000000");
    EXPECT_EQ(m["G"], "text");
    EXPECT_EQ(m["H"], "8080");
    EXPECT_EQ(m.Keys(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H"}));
    // Only the prefix is checked, since the rest of the message is left open.
    EXPECT_EQ(errorText([] { Json::parse(R"("x")").get<EnvMap>(); }).rfind("env_vars: ", 0), 0u);
    EXPECT_EQ(Json(EnvMap{{"b", "2"}, {"a", "1"}}).dump(), R"({"a":"1","b":"2"})");
}

TEST(FlexValues, RawObjectAndFlexFloat) {
    auto r = Json::parse(R"({"x":null,"y":{"k":[1]}})").get<RawObject>();
    // Has() is about the key being there: "x" is null and still counts, while "z" was never sent.
    EXPECT_TRUE(r.Has("x"));
    EXPECT_FALSE(r.Has("z"));
    EXPECT_EQ(Json(r).dump(), R"({"x":null,"y":{"k":[1]}})");

    struct Case { const char* in; double want; };
    // Quoted and plain numbers give the same result, and a null reads as 0.
    for (auto c : {Case{"1.5", 1.5}, Case{"\"2.25\"", 2.25}, Case{"\"\"", 0}, Case{"null", 0}, Case{" 7 ", 7},
                   Case{"\"-3e2\"", -300}})
        EXPECT_EQ(Json::parse(c.in).get<FlexFloat>().value, c.want) << c.in;
    EXPECT_EQ(errorText([] { Json::parse(R"("fast")").get<FlexFloat>(); }), "not a number: \"fast\"");
    // A quoted number reads by the rule of an unquoted one: below the doubles' smallest step it is
    // 0, past their largest it does not fit.
    for (const char* in : {"1e-400", R"("1e-400")", R"("-1e-400")", R"("+0.0")", "-0." "0000000001e-400"})
        EXPECT_EQ(zelk::api::parseJSON<Json>(in).get<FlexFloat>().value, 0) << in;
    // The extra digits are too small to matter: the closest double is the one written 0.3, and the
    // quoted form must round the same way as the plain one below.
    EXPECT_EQ(zelk::api::parseJSON<Json>(R"("0.30000000000000000001")").get<FlexFloat>().value, 0.3);
    EXPECT_EQ(zelk::api::parseJSON<Json>("0.30000000000000000001").get<FlexFloat>().value, 0.3);
    EXPECT_EQ(errorText([] { zelk::api::parseJSON<Json>("1e400").get<FlexFloat>(); }), "1e400 does not fit a 64-bit float");
    EXPECT_EQ(errorText([] { zelk::api::parseJSON<Json>(R"("-1e400")").get<FlexFloat>(); }),
              "\"-1e400\" does not fit a 64-bit float");
    // Most of these would pass a C conversion such as strtod, which takes infinities, NaN,
    // hexadecimal and leading space, and would stop early in "1e". The reader demands a complete
    // decimal number, and does not trim as FlexInts does.
    for (const char* in : {R"("Inf")", R"("NaN")", R"("0x1p3")", R"(" 1")", R"("1e")"})
        EXPECT_EQ(errorText([&] { Json::parse(in).get<FlexFloat>(); }), std::string("not a number: ") + in) << in;
    EXPECT_EQ(Json(FlexFloat{0.5}).dump(), "0.5");
}

TEST(FileHelpers, DecodeFileMap) {
    // Text that does not start with an opening brace yields an empty map and no error.
    EXPECT_TRUE(decodeFileMap("").empty());
    EXPECT_TRUE(decodeFileMap("[1]").empty());
    EXPECT_TRUE(decodeFileMap(" {\"a\":\"b\"}").empty());  // no white space is skipped
    auto m = decodeFileMap(R"({"main.py":"print(1)\n","req.txt":""})");
    EXPECT_EQ(m.at("main.py"), "print(1)\n");
    EXPECT_EQ(m.size(), 2u);
    // Once the text starts with a brace it has to decode fully: a value that is no string and a
    // cut-off object both fail under the same prefix.
    EXPECT_EQ(errorText([] { decodeFileMap(R"({"a":1})"); }).rfind("decode files: ", 0), 0u);
    EXPECT_EQ(errorText([] { decodeFileMap(R"({"a":)"); }).rfind("decode files: ", 0), 0u);
}

TEST(FileHelpers, FileSHA256) {
    zelk::test::TempDir tmp;
    auto dir = fsPath(tmp.path());
    auto empty = dir / "empty", abc = dir / "abc";
    // Opening and closing the stream leaves a file of zero bytes, which must hash like any other.
    std::ofstream(fsPath(empty)).close();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is hashed. No newline is written, as it would change the digest.
    std::ofstream(fsPath(abc)) << "abc";
    EXPECT_EQ(fileSHA256(empty.string()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(fileSHA256(abc.string()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A file that cannot be opened raises an error with its path and the system's reason; no hash
    // is returned.
    EXPECT_EQ(errorText([&] { fileSHA256((dir / "missing").string()); }),
              "open " + (dir / "missing").string() + ": No such file or directory");
}

TEST(Envelopes, ThroughTheExecutor) {
    zelk::test::FakeAPI api;
    api.On("GET", "/items", zelk::test::Reply::json(200, R"({"data":[{"id":"a","num":"7"}],"meta":{"total":1}})"));
    auto c = New({.APIURL = api.APIURL()});
    std::string body;
    // The executor hands back the raw body as text, envelope included, so decoding is a separate
    // step for the caller.
    c.do_({}, {.Method = "GET", .Path = "/items"}, &body);
    Page p;
    auto items = decodeList<Item>(body, "items", &p);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Num.String(), "7");
    EXPECT_EQ(p.Total, 1);
}

namespace {

struct Count {
    int64_t N = 0;
};
ZELK_RECORD(Count, F("n", &Count::N))

}  // namespace

// Every integer a server sends is read by one typed read, whether a record's member or a
// hand-written reader takes it: the exact value its text spells however it is written, a
// fraction dropped toward zero, and a value no 64-bit integer holds refused, never wrapped,
// held at an end or taken as zero.
TEST(FlexValues, OneTypedReadOfIntegers) {
    const std::string unfit = "does not fit a 64-bit integer";
    // The second text is the expected integer or the error tail. "9.223372036854775807e18" would
    // round up to 2^63 if it went through a double, and in "92233720368547758070e-1" the digits
    // alone overflow although the value fits. Both must come out as the exact maximum.
    const std::pair<std::string, std::string> cases[] = {
        {"3", "3"},
        {"3.0", "3"},
        {"3.9", "3"},
        {"4.2e1", "42"},
        {"-2147483648.0", "-2147483648"},
        {"9223372036854775807.0", "9223372036854775807"},
        {"9.223372036854775807e18", "9223372036854775807"},
        {"92233720368547758070e-1", "9223372036854775807"},
        {"-9223372036854775808.0", "-9223372036854775808"},
        {"9223372036854775808", unfit},
        {"18446744073709551615", unfit},
        {"-9223372036854775809", unfit},
        {"1e30", unfit},
    };
    using Road = std::function<int64_t(const std::string& number)>;
    // Each road puts the number's text into the JSON that one reader expects and returns what it
    // read. They use the library's own parsing, because the digits as written have to survive
    // until the typed read.
    const std::pair<const char*, Road> roads[] = {
        {"record", [](const std::string& n) { return decodeData<Count>(R"({"n":)" + n + "}", "count").N; }},
        {"topic", [](const std::string& n) {
             return parseJSON<Json>(R"({"name":"t","subscriptions":)" + n + "}").get<Topic>().Subscriptions;
         }},
        {"object map", [](const std::string& n) {
             return parseJSON<Json>(R"({"n":)" + n + "}").get<ObjectMap<int64_t>>().at("n");
         }},
        {"run counts", [](const std::string& n) {
             return parseJSON<Json>(R"({"name":"w","run_counts":{"n":)" + n + "}}").get<Workflow>().RunCounts.at("n");
         }},
        {"model size", [](const std::string& n) {
             return parseJSON<Json>(R"({"size_bytes":)" + n + "}").get<AIModel>().SizeBytes.value;
         }},
        {"quoted model size", [](const std::string& n) {
             return parseJSON<Json>(R"({"size_bytes":")" + n + "\"}").get<AIModel>().SizeBytes.value;
         }},
        {"revoked tokens", [](const std::string& n) {
             // Each number gets its own fixture, so a reply registered for an earlier number
             // cannot answer this call.
             zelk::test::ApiFixture f;
             f.api.On("DELETE", "/mcp/clients/c1", zelk::test::Reply::json(200, R"({"revoked":)" + n + "}"));
             return RevokeMCPClient(f.client, f.ctx, "c1");
         }},
    };
    // Seven roads times thirteen numbers make 91 checks, and the trace names the pair that failed.
    for (const auto& [name, read] : roads) {
        for (const auto& [number, want] : cases) {
            SCOPED_TRACE(std::string(name) + ": " + number);
            std::string got;
            // A result and an error both end up as text in "got", so a thrown error can be
            // compared with the table like a value.
            try {
                got = std::to_string(read(number));
            } catch (const std::exception& e) {
                got = e.what();
            }
            // Each reader puts its own words before the shared error tail, so only that tail is
            // searched for; a value must match in full.
            if (want == unfit) EXPECT_NE(got.find(unfit), std::string::npos) << got;
            else EXPECT_EQ(got, want);
        }
    }
    // A quoted number is read by the same rule: no C library conversion, whatever its length.
    const std::string tiny = "1" + std::string(20000, '0') + "e-20400";
    // The exponent cancels the 20000 zeros and leaves 10 to the power -400. That is a fraction, so
    // it drops to 0 even though the text is over 20000 characters long.
    EXPECT_EQ(parseJSON<Json>(R"({"size_bytes":")" + tiny + "\"}").get<AIModel>().SizeBytes.value, 0);
    const std::string huge = "1" + std::string(32000, '0');
    // This is 10 to the power 32000: a long number is refused for its value, with the same message
    // as a short one.
    EXPECT_NE(errorText([&] { parseJSON<Json>(R"({"size_bytes":")" + huge + "\"}").get<AIModel>(); }).find(unfit),
              std::string::npos);
}
