// The one UTF-8 decoder: what it takes and refuses, and every reading of a text built on it
// agreeing with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.hpp"
#include "platform/quote.hpp"
#include "platform/utf8.hpp"
#include "util/gotext.hpp"
#include "support/error_text.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

using namespace zelk;

TEST(UTF8, OneDecoderForEveryReading) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"ASCII", "plain", true},
        {"two to four bytes", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"the last code point", "\xF4\x8F\xBF\xBF", true},
        {"a NUL", std::string("a\0b", 3), true},
        {"a stray continuation byte", "a\x80", false},
        {"a cut sequence", "\xE2\x82", false},
        {"a cut sequence at the end", "ok\xF0\x9F\x98", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"an overlong three bytes", "\xE0\x80\xAF", false},
        {"an encoded surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::validUTF8(c.text), c.valid);
        EXPECT_EQ(util::validUTF8(c.text), c.valid);
        EXPECT_EQ(util::toValidUTF8(c.text) == c.text, c.valid);
        // A byte of no character is shown as \xNN, and so is a NUL.
        const bool nul = c.text.find('\0') != std::string::npos;
        EXPECT_EQ(platform::quote(c.text).find("\\x") != std::string::npos, !c.valid || nul) << platform::quote(c.text);
        size_t decoded = 0;
        for (size_t i = 0; i < c.text.size(); decoded++) {
            size_t len = 0;
            const int32_t r = platform::decodeRune(c.text, i, len);
            EXPECT_EQ(r < 0, platform::sequenceLength(c.text, i) == 0);
            i += len;
        }
        EXPECT_EQ(decoded, util::runeCount(c.text));
    }
}

#ifdef _WIN32
// A value from the system in UTF-16 keeps a lone surrogate as the bytes of its own code, which the
// check of a text refuses by its offset, rather than U+FFFD that would pass unseen; a whole pair
// is the one character it makes.
TEST(UTF8, ALoneSurrogateFromTheSystemIsRefused) {
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    ASSERT_EQ(_wputenv_s(L"ZELK_TEST_LONE", lone), 0);
    EXPECT_EQ(platform::getEnv("ZELK_TEST_LONE"), "a\xED\xA0\x80" "b");
    EXPECT_EQ(test::errorText([] { util::envText("ZELK_TEST_LONE"); }),
              "ZELK_TEST_LONE is not UTF-8 text: byte 0xed at offset 1");
    const wchar_t pair[] = {L'a', static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), 0};
    ASSERT_EQ(_wputenv_s(L"ZELK_TEST_LONE", pair), 0);
    EXPECT_EQ(util::envText("ZELK_TEST_LONE"), "a\xF0\x9F\x98\x80");
    _wputenv_s(L"ZELK_TEST_LONE", L"");
}
#endif
