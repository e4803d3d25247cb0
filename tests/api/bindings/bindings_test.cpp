/*
 * Decodes binding settings from JSON, prints them as text, and picks a binding or an attachment by
 * a reference, all on values held in memory with no client or server. Inputs are JSON literals or
 * short lists built by hand, and results are compared as exact text or by ID. The printing tests
 * fix key order and number form. The picking tests fix which entry wins when several match, so the
 * order of the lists is part of each case.
 */
#include "api/bindings/bindings.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"

namespace zelk::api {
namespace {

// null and lists decode to no settings whatever the list holds, while a bare number such as 5
// throws. Text goes by the bytes of the keys, so "B" comes before "a", and nested objects are
// sorted too.
TEST(BindingValuesTest, DecodingAndText) {
    struct Case {
        const char* name;
        const char* json;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"null", "null", ""},
        {"empty list", "[]", ""},
        {"any list", "[1,2]", ""},
        {"null member left out", R"({"a":null,"b":2})", "b=2"},
        {"kinds in key order", R"({"s":"x","n":512,"t":true,"o":{"z":1,"a":[1,"b"]},"h":0.5,"f":false})",
         R"(f=false, h=0.5, n=512, o={"a":[1,"b"],"z":1}, s=x, t=true)"},
        {"float without exponent", R"({"big":1e21,"whole":512.0})", "big=1000000000000000000000, whole=512"},
        {"byte order of keys", R"({"b":1,"B":2,"a":3})", "B=2, a=3, b=1"},
    };
    for (const auto& c : cases) {
        BindingValues v;
        Json::parse(c.json).get_to(v);
        EXPECT_EQ(v.String(), c.text) << c.name;
    }
    BindingValues bad;
    EXPECT_THROW(Json::parse("5").get_to(bad), std::exception);

    // A binding whose settings arrive as null or [] has none, and prints none.
    Binding b;
    Json::parse(R"({"id":"b1","name":"cache","type":"kv","status":"ready","settings":[],"details":null})").get_to(b);
    EXPECT_TRUE(b.Settings.empty());
    // The empty settings and details are left out of the output, but usage_bytes is written as 0
    // though the input had none.
    EXPECT_EQ(Json(b).dump(), R"({"id":"b1","name":"cache","type":"kv","status":"ready","usage_bytes":0})");
}

// Strings lose their quotes at the top level and keep them inside lists and objects. Numbers are
// written without an exponent, so 1.25e2 becomes 125.
TEST(BindingValueStringTest, Values) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"null", ""},    {"7", "7"},           {"-3", "-3"},     {"true", "true"}, {"0.5", "0.5"},
        {"1.25e2", "125"}, {"\"15s\"", "15s"}, {"[1,true]", "[1,true]"}, {R"({"b":1,"a":"x"})", R"({"a":"x","b":1})"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(BindingValueString(Json::parse(in)), want) << in;
}

Binding binding(const std::string& id, const std::string& name, const std::string& status = "ready") {
    Binding b;
    b.ID = id;
    b.Name = name;
    b.Status = status;
    return b;
}

TEST(PickBindingTest, References) {
    const std::vector<Binding> list = {binding("b1", "Cache"), binding("b2", "b1"), binding("B3", "orders")};
    // Returns "none" in place of an empty result, so a miss can be compared like any other ID.
    auto id = [&](const std::string& ref, bool preferDeleted = false) {
        auto b = PickBinding(list, ref, preferDeleted);
        return b ? b->ID : std::string("none");
    };
    EXPECT_EQ(id("b1"), "b1");       // an id and another's name: the earlier one
    EXPECT_EQ(id("cache"), "b1");    // other case when nothing is exact
    EXPECT_EQ(id("b3"), "B3");       // an id ignoring case
    EXPECT_EQ(id("Orders"), "B3");
    EXPECT_EQ(id("nope"), "none");

    // Deleted and re-created: the live one wins, restore asks for the deleted one.
    const std::vector<Binding> again = {binding("old", "cache", "deleting"), binding("new", "cache"),
                                        binding("gone", "Files", "purging")};
    // Both entries match "cache" exactly and "old" comes first, so being live outweighs list
    // order; passing true turns that preference round.
    EXPECT_EQ(PickBinding(again, "cache")->ID, "new");
    EXPECT_EQ(PickBinding(again, "cache", true)->ID, "old");
    EXPECT_EQ(PickBinding(again, "CACHE")->ID, "new");
    // A deleted binding alone is still found, and an exact match beats a preferred one in other case.
    EXPECT_EQ(PickBinding(again, "files")->ID, "gone");
    EXPECT_EQ(PickBinding({binding("x", "cache", "deleting"), binding("y", "CACHE")}, "cache")->ID, "x");
}

TEST(PickAttachmentTest, References) {
    std::vector<BindingAttachment> list(2);
    list[0].ID = "At1";
    list[0].BindingID = "b1";
    list[1].ID = "at2";
    list[1].BindingID = "B2";
    // Fills the nested binding, whose name is what the "orders" lookups match.
    Json::parse(R"({"id":"B2","name":"Orders"})").get_to(list[1].Binding);
    auto id = [&](const std::string& ref) {
        auto a = PickAttachment(list, ref);
        return a ? a->ID : std::string("none");
    };
    EXPECT_EQ(id("At1"), "At1");
    EXPECT_EQ(id("at1"), "none");  // an attachment id only exactly
    EXPECT_EQ(id("B1"), "At1");
    EXPECT_EQ(id("b2"), "at2");
    EXPECT_EQ(id("orders"), "at2");
    EXPECT_EQ(id("Orders"), "at2");
}

}  // namespace
}  // namespace zelk::api
