#include <gtest/gtest.h>

#include <string>

#include "util/gotext.hpp"
#include "util/text.hpp"

namespace {

using zelk::util::trimSpace;

// Trimming from the end reads as the walk of the whole text rune by rune would: invalid bytes
// are no space, and a space counts only as a whole rune.
TEST(Text, TrimSpaceMatchesAWalkOfTheWholeText) {
    auto walked = [](std::string_view s) {
        size_t start = 0, len = 0;
        while (start < s.size() && zelk::util::isSpace(zelk::util::decodeRune(s, start, len))) start += len;
        s.remove_prefix(start);
        size_t end = 0;
        for (size_t i = 0; i < s.size(); i += len)
            if (!zelk::util::isSpace(zelk::util::decodeRune(s, i, len))) end = i + len;
        return s.substr(0, end);
    };
    const std::string cases[] = {
        "", " ", "a", " a b \t\n", "a\xC2\x85", "\xC2\xA0x\xC2\xA0", "x\xE2\x80\xA8\xE2\x80\xA9",
        "x\xE3\x80\x80 ", "x\x85", "x\xC2", "x\xE2\x80", "\xE2\xE2\x80\xA8", "x\xF0\x9F\x98\x80\xA8",
        "x\xC2\x80\xA8", "x\x80\x80\x80\x80 ", "\xE2\x80\x8A\xE2\x80\x8B", "{\"data\":[]}\r\n",
    };
    for (const auto& c : cases) EXPECT_EQ(trimSpace(c), walked(c)) << testing::PrintToString(c);
}

TEST(Text, SimpleLowerCoversLatinGreekAndCyrillic) {
    struct Case { const char* in; const char* want; };
    const Case cases[] = {
        {"ABC xyz-09", "abc xyz-09"},
        {"ÀÉÎÞ", "àéîþ"},     {"×", "×"},            {"ß", "ß"},           // Latin-1; × and ß have no case
        {"ŸĀĹŁŊŽ", "ÿāĺłŋž"}, {"āĺłž", "āĺłž"},      {"ıĸŉſ", "ıĸŉſ"},     // Latin Extended-A
        {"İ", "i"},           {"\xE2\x84\xAA", "k"},                       // capital I with dot, Kelvin sign
        {"ΣΟΦΙΑΣ", "σοφιασ"}, {"ς", "ς"},                                   // Greek
        {"ЁЖЯ", "ёжя"},       {"Ѐ", "ѐ"},                                   // Cyrillic
        {"A\xC3(\xFF", "a\xC3(\xFF"},                                      // invalid bytes stay
    };
    for (const auto& c : cases) EXPECT_EQ(zelk::util::simpleLower(c.in), c.want) << c.in;
    EXPECT_EQ(zelk::util::asciiLower("ÀBC"), "Àbc");
}

}  // namespace
