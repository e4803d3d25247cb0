// The model library client: lenient integers, the lookup of a model by name, id or Hub id,
// the requests of search, add and change, and the engine catalog's defaults.
#include <gtest/gtest.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/json_parse.hpp"
#include "api/models/models.hpp"
#include "support/api_fixture.hpp"
#include "support/error_text.hpp"
#include "support/fake_api.hpp"
#include "util/json.hpp"

using namespace zelk::api;
using zelk::Json;
using zelk::test::errorText;
using zelk::test::FakeAPI;
using zelk::test::Reply;

namespace {

using Library = zelk::test::ApiTest;

}  // namespace

// Two ways lead to the same number: the JSON conversion, and parseFlexInt64 on the raw text with
// its quotes and spaces still there.
TEST(FlexInt64, DecodesLeniently) {
    // Fractions are cut towards zero (12.9 gives 12, -3.7 gives -3) and exponents are worked out
    // first, so "4.5e1" is 45. The two ends of the range must come out exact: a double cannot hold
    // 9223372036854775807 and would round it up past the range.
    const std::pair<const char*, int64_t> cases[] = {
        {"12", 12},   {"\"12\"", 12}, {"12.9", 12},  {"-3.7", -3}, {"1e3", 1000},
        {"null", 0},  {"\"\"", 0},    {" 7 ", 7},    {"\"4.5e1\"", 45},
        {"\"9223372036854775807.0\"", INT64_MAX}, {"\"-9.223372036854775808e18\"", INT64_MIN},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(Json::parse(text).get<FlexInt64>().value, want) << text;
        EXPECT_EQ(parseFlexInt64(text), want) << text;
    }
    // Past the range: refused as every integer read refuses it, never held at an end.
    for (const char* text : {"9223372036854775808", "18446744073709551615", "-1e30", "\"1e400\"", "\"-Inf\""}) {
        // The first text is one more than the largest value. Infinity counts as a number that does
        // not fit, while NaN below is refused as no number at all.
        EXPECT_NE(errorText([&] { Json::parse(text).get<FlexInt64>(); }).find("does not fit a 64-bit integer"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(errorText([] { Json::parse(R"("NaN")").get<FlexInt64>(); }), R"("NaN" is not a number)");
    // Empty text is not a JSON document, so it can be tried only on parseFlexInt64 itself.
    EXPECT_EQ(parseFlexInt64(""), 0);
    EXPECT_EQ(errorText([] { Json::parse(R"("abc")").get<FlexInt64>(); }), R"("abc" is not a number)");
    // A bad size fails the decoding of the whole record that holds it.
    EXPECT_NE(errorText([] { Json::parse(R"({"id":"m1","size_bytes":"12 GB"})").get<AIModel>(); })
                  .find(R"("12 GB" is not a number)"),
              std::string::npos);
    // Written as a plain number, and left out of a model when 0.
    AIModel m{.ID = "m1", .Name = "n", .Source = "hub", .SizeBytes = {42}};
    // The conversion writes the size as a bare number, not as an object around its value member.
    Json j = m;
    EXPECT_EQ(j["size_bytes"], 42);
    // Asked with contains, because [] on a Json that is not const would add the missing member as
    // null.
    EXPECT_FALSE(j.contains("parameters"));
}

TEST_F(Library, FindModel) {
    // Has the form of a ULID, so the lookup asks for it as an id before it reads the list.
    const std::string ulid = "01JB7X0M4W2D3E5F6G7H8J9K0A";
    // The rows are built to collide: the Hub id of m1 is the name of m2, and m3 and m4 share one
    // Hub id.
    api.On("GET", "/models", Reply::json(200, R"({"data":[
        {"id":"m1","name":"minilm","source":"hub","hub_id":"org/shared"},
        {"id":"m2","name":"org/shared","source":"hub","hub_id":"org/other"},
        {"id":"m3","name":"bge","source":"hub","hub_id":"org/twice"},
        {"id":"m4","name":"bge-2","source":"hub","hub_id":"org/twice"},
        {"id":"m5","name":"solo","source":"hub","hub_id":"org/solo"}]})"));
    api.On("GET", "/models/" + ulid, Reply::json(404, R"({"message":"not found"})"));
    struct Case {
        std::string ref, want;
    };
    // For org/shared the list holds m1 by Hub id and m2 by name, and the name decides although m1
    // comes first. A Hub id held by two models is refused with both names rather than settled by
    // order. Names are compared in their exact letter case.
    const Case cases[] = {
        {"minilm", "m1"},
        {"m2", "m2"},
        {"org/shared", "m2"},  // a later model's name wins over an earlier model's Hub id
        {"org/solo", "m5"},
        {"org/twice", "error: org/twice is in the library more than once (bge, bge-2): use the model's name"},
        {"MiniLM", "error: model \"MiniLM\" not found"},
        {ulid, "error: model \"" + ulid + "\" not found"},  // a 404 falls through to the list
    };
    for (const auto& c : cases) {
        // An error is turned into text, so that one table can hold ids and failures alike.
        std::string got;
        try {
            got = FindModel(client, {}, c.ref).ID;
        } catch (const std::exception& e) {
            got = std::string("error: ") + e.what();
        }
        EXPECT_EQ(got, c.want) << c.ref;
    }
    EXPECT_EQ(api.Count("GET", "/models/" + ulid), 1);

    // Any other answer to the id ends the lookup without listing.
    const std::string forbidden = "01JB7X0M4W2D3E5F6G7H8J9K0B";
    api.On("GET", "/models/" + forbidden, Reply::json(403, R"({"message":"no"})"));
    // The cases above have already read the list, so the count is taken here and compared after
    // the call.
    int lists = api.Count("GET", "/models");
    try {
        FindModel(client, {}, forbidden);
        FAIL();
    } catch (const APIError& e) {
        // The 403 arrives as the APIError itself, with its status intact.
        EXPECT_EQ(e.StatusCode, 403);
    }
    EXPECT_EQ(api.Count("GET", "/models"), lists);
}

TEST_F(Library, RequestsAndAnswers) {
    api.On("GET", "/models/hub/search", Reply::json(200, R"({"data":[{"id":"org/a","downloads":5}],"next_cursor":null})"));
    // A limit of 0 means none was given: the query holds the search text and nothing else. The
    // null next_cursor of the answer is read as an empty string.
    auto [hits, cursor] = SearchHub(client, {}, {.Search = "emb", .Limit = 0});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Downloads, 5);
    EXPECT_EQ(cursor, "");
    EXPECT_EQ(api.Last().RawQuery, "search=emb");
    // The other side of the same rule: a set limit and cursor are sent, and the search text, now
    // left empty, is not.
    SearchHub(client, {}, {.Task = "t", .Limit = 7, .Cursor = "c2"});
    EXPECT_EQ(api.Last().Params("limit"), std::vector<std::string>{"7"});
    EXPECT_EQ(api.Last().Params("cursor"), std::vector<std::string>{"c2"});
    EXPECT_FALSE(api.Last().Query.count("search"));

    api.On("POST", "/models", Reply::json(201, R"({"id":"m1","name":"a","source":"hub"})"));
    // The caller gives only the Hub id, and the body still names "hub" as the source. The answer
    // is a bare record without a data member around it.
    AddModel(client, {}, {.HubID = "org/a"});
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"source":"hub","hub_id":"org/a"})"));

    // The slash in the id is percent-encoded, so the id stays one segment of the path.
    api.On("PATCH", "/models/m%2F1", Reply::json(200, R"({"id":"m/1","name":"","source":"hub"})"));
    // An empty name is still a value to send. Only members that were not set stay out of the body,
    // which is why "" and a missing name must not be treated alike.
    UpdateModel(client, {}, "m/1", {.Name = "", .Library = "transformers"});
    EXPECT_EQ(Json::parse(api.Last().Body), Json::parse(R"({"name":"","library":"transformers"})"));

    api.On("GET", "/models/engines", Reply::json(200, R"({"engines":{"vllm":{"label":"vLLM"}},"tasks":[
        {"task":"text-generation","engines":["vllm"],"default":{"cpu":null,"gpu":"vllm"}},
        {"task":"fill-mask","engines":[]}]})"));
    auto catalog = ModelEngines(client, {});
    ASSERT_EQ(catalog.Tasks.size(), 2u);
    // The null for cpu is dropped, not kept as an empty engine name, so a key in this map means
    // that a default exists.
    EXPECT_EQ(catalog.Tasks[0].Default, (std::map<std::string, std::string>{{"gpu", "vllm"}}));
    EXPECT_TRUE(catalog.Tasks[1].Default.empty());
    // A task without defaults is written with an empty object. Had the member been left out, []
    // would give null here and the check would fail.
    EXPECT_EQ(Json(catalog.Tasks[1])["default"], Json::object());
}
