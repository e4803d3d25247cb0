#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "util/words.hpp"

namespace {

using Items = std::vector<std::string>;

// Every item takes its place, an empty one too, so the separators always number one less than
// the items.
TEST(Words, JoinKeepsEveryItem) {
    struct Case { Items items; const char* sep; const char* want; };
    const Case cases[] = {
        {{}, ", ", ""},           {{""}, ", ", ""},          {{"a"}, ", ", "a"},
        {{"a", "b", "c"}, ", ", "a, b, c"},                  {{"a", "b"}, "", "ab"},
        {{"", "b"}, ",", ",b"},   {{"a", ""}, ",", "a,"},    {{"", "", ""}, " ", "  "},
        {{"a", "", "c"}, "|", "a||c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zelk::util::join(c.items, c.sep), c.want) << testing::PrintToString(c.items);
    constexpr std::array<std::string_view, 3> views{"clh", "", "fc"};
    EXPECT_EQ(zelk::util::join(views, ", "), "clh, , fc");

    // The text for none stands only for no items; a list of one empty item joins to "".
    EXPECT_EQ(zelk::util::joinOr({}, ",", "-"), "-");
    EXPECT_EQ(zelk::util::joinOr({""}, ",", "-"), "");
    EXPECT_EQ(zelk::util::joinOr({"", "b"}, ",", "-"), ",b");
}

// Labels whose first part may be missing start at their first text.
TEST(Words, JoinFromFirstTextDropsLeadingEmptyItems) {
    struct Case { Items items; const char* want; };
    const Case cases[] = {
        {{}, ""}, {{""}, ""}, {{"", "b"}, "b"}, {{"", "", "c"}, "c"}, {{"a", "", "c"}, "a, , c"},
        {{"a", ""}, "a, "}, {{"a", "b"}, "a, b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zelk::util::joinFromFirstText(c.items, ", "), c.want) << testing::PrintToString(c.items);
}

}  // namespace
