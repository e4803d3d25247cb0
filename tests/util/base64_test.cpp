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
