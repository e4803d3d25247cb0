#include <gtest/gtest.h>

#include "support/error_text.hpp"
#include "util/base64.hpp"

using namespace zelk;

TEST(Base64, StandardWithPadding) {
    EXPECT_EQ(util::decodeBase64(""), "");
    EXPECT_EQ(util::decodeBase64("Zg=="), "f");
    EXPECT_EQ(util::decodeBase64("Zm8="), "fo");
    EXPECT_EQ(util::decodeBase64("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(util::decodeBase64("+/8="), std::string("\xfb\xff", 2));
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v-", "Zg==Zg==", "Zm9v_A=="})
        EXPECT_NE(test::errorText([&] { util::decodeBase64(bad); }).find("illegal base64 data at input byte"),
                  std::string::npos)
            << bad;
}

TEST(Base64, EncodesTheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff", 2), "+/8="}, {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& [plain, coded] : cases) EXPECT_EQ(util::base64Encode(plain), coded) << coded;
    // Every byte value in every position of a quantum comes back.
    std::string all;
    for (int i = 0; i < 256 * 3 + 1; i++) all += static_cast<char>(i * 7 % 256);
    for (size_t n = 0; n < 6; n++) EXPECT_EQ(util::decodeBase64(util::base64Encode(all.substr(n))), all.substr(n));
}

// Long texts are decoded many characters a step where the processor allows: every byte value in
// every place of such a step is taken or refused as a character on its own would be.
TEST(Base64, DecodesEveryByteInEveryPlaceOfALongText) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (int i = 0; i < 128; i++) text += alphabet[i * 37 % 64];
    for (size_t at = 0; at < 64; at++) {
        for (int c = 0; c < 256; c++) {
            std::string t = text;
            t[at] = static_cast<char>(c);
            auto got = util::base64Decode(t);
            bool inAlphabet = alphabet.find(static_cast<char>(c)) != std::string::npos;
            ASSERT_EQ(got.has_value(), inAlphabet) << "byte " << c << " at " << at;
            if (got) {
                ASSERT_EQ(util::base64Encode(*got), t) << "byte " << c << " at " << at;
            }
        }
    }
    // Padding and line breaks after a long run of whole steps.
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 131 + 7);
    for (size_t n : {size_t{1000}, size_t{999}, size_t{998}}) {
        std::string coded = util::base64Encode(data.substr(0, n));
        EXPECT_EQ(util::decodeBase64(coded), data.substr(0, n)) << n;
        EXPECT_EQ(util::decodeBase64(coded.substr(0, 500) + "\r\n" + coded.substr(500)), data.substr(0, n)) << n;
    }
}
