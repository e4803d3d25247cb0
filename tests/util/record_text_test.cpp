// Records written straight to JSON text read as their JSON values written, member kinds, omission
// rules and nested records alike.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"
#include "util/record_text.hpp"

namespace textrec {

// A number with a converter of its own, written through its JSON value.
struct Figure {
    double value = 0;
};
// Both converters stand in Figure's own namespace, where lookup by argument type finds them.
void to_json(zelk::Json& j, const Figure& f) { j = f.value; }
void from_json(const zelk::Json& j, Figure& f) { f.value = j.get<double>(); }

// A record without a direct writer, written through its JSON value.
struct Plain {
    std::string Name;
};
ZELK_RECORD_DEFINE(Plain, F("name", &Plain::Name))

struct Item {
    std::string ID;
    std::optional<int64_t> Size;
};
ZELK_RECORD_TEXT_DECLARE(Item)
ZELK_RECORD_TEXT_DEFINE(Item, F("id", &Item::ID), F("size", &Item::Size, OmitEmpty))

struct Everything {
    // One member for each kind of value to be written; its F entry below gives the key and, for
    // some, OmitEmpty.
    std::string Text, Omitted;
    bool Flag = false;
    int Small = 0;
    uint64_t Big = 0;
    double Ratio = 0;
    // Both are empty in a default record, but just Present has OmitEmpty, so the two rules for an
    // empty optional are met side by side.
    std::optional<double> Absent, Present;
    std::vector<Item> Items;
    std::vector<std::string> Names;
    std::map<std::string, int64_t> Counts;
    zelk::Json Raw;
    std::optional<zelk::Json> Maybe;
    Figure Score;
    std::optional<Figure> NoScore;
    Plain Owner;
    // A vector of bool hands out proxies, not references to bool, so its elements need not fit
    // code written for other vectors.
    std::vector<bool> Bits;
};
ZELK_RECORD_TEXT_DECLARE(Everything)
ZELK_RECORD_TEXT_DEFINE(Everything, F("text", &Everything::Text), F("omitted", &Everything::Omitted, OmitEmpty),
                        F("flag", &Everything::Flag), F("small", &Everything::Small), F("big", &Everything::Big),
                        F("ratio", &Everything::Ratio), F("absent", &Everything::Absent),
                        F("present", &Everything::Present, OmitEmpty), F("items", &Everything::Items),
                        F("names", &Everything::Names, OmitEmpty), F("counts", &Everything::Counts),
                        F("raw", &Everything::Raw), F("maybe", &Everything::Maybe), F("score", &Everything::Score),
                        F("no_score", &Everything::NoScore), F("owner", &Everything::Owner),
                        F("bits", &Everything::Bits))

}  // namespace textrec

namespace {

// Writes the record through its direct writer and returns the text gathered in out.
std::string direct(const textrec::Everything& e, const zelk::util::JSONTextOptions& o) {
    std::string out;
    zelk::util::JSONTextWriter w(out, o);
    write_json_text(w, e);
    return out;
}

TEST(RecordText, ReadsAsTheRecordsJSONValue) {
    // Values picked where two writers could part: characters that may be escaped (U+2028 among
    // them), 2^64 - 1, which no signed 64-bit integer holds, 1e21, where jsonNumber turns to an
    // exponent, an empty name in a list that is not empty, and a Maybe that is present but holds
    // null. Raw has its keys out of order; Counts is sorted by its map.
    textrec::Everything full{.Text = "<a> & \xe2\x80\xa8",
                             .Omitted = "shown",
                             .Flag = true,
                             .Small = -3,
                             .Big = 18446744073709551615ull,
                             .Ratio = 1e21,
                             .Absent = std::nullopt,
                             .Present = 0.25,
                             .Items = {{.ID = "i1", .Size = 5}, {.ID = "i2", .Size = std::nullopt}},
                             .Names = {"x", ""},
                             .Counts = {{"b", 2}, {"a", 1}},
                             .Raw = zelk::Json::parse(R"({"z":[1,{}],"a":null})"),
                             .Maybe = zelk::Json(),
                             .Score = {2.5},
                             .NoScore = std::nullopt,
                             .Owner = {"o"},
                             .Bits = {true, false}};
    // The default record brings out the omission rules, the full one the values.
    for (const textrec::Everything& e : {textrec::Everything{}, full}) {
        for (bool indent : {false, true}) {
            const zelk::util::JSONTextOptions o{.indent = indent};
            // The wanted text is computed through the JSON value, so this proves that the two
            // paths agree, not what the text is.
            EXPECT_EQ(direct(e, o), zelk::util::encodeJSON(zelk::Json(e), o)) << indent;
        }
    }
    textrec::Everything bad;
    bad.Items = {{.ID = "i", .Size = std::nullopt}};
    // A NaN is a present value, so OmitEmpty does not drop it, and it has no JSON form.
    bad.Present = std::nan("");
    EXPECT_THROW(direct(bad, {}), zelk::Error);
    // This writer is given no string to fill, yet the same record must throw.
    zelk::util::JSONTextWriter check({});
    EXPECT_THROW(write_json_text(check, bad), zelk::Error);
}

}  // namespace
