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
