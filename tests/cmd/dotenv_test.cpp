// The dotenv reader that env set --from-file and the bindings commands share.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cmd/dotenv/dotenv.hpp"
#include "support/error_text.hpp"
#include "support/test_app.hpp"

using namespace zelk;

TEST(ReadEnvFile, Lines) {
    test::TempDir d;
    d.write("a.env",
            "# comment\r\n\nexport A=\"x y\"\nB = ' spaced ' \nC='mixed\"\nexport\tD=1\nE=a=b\nA=last\n=empty\n");
    auto m = cmd::readEnvFile(d.file("a.env"), {});
    EXPECT_EQ(m, (std::map<std::string, std::string>{
                     {"A", "last"}, {"B", " spaced "}, {"C", "'mixed\""}, {"export\tD", "1"}, {"E", "a=b"}, {"", "empty"}}));

    // Written on Windows: the carriage returns are line ends, not part of a value or a quote.
    d.write("crlf.env", "# notes\r\nexport A=\"x y\"\r\nB='z'\r\nC=1\r\nD=\r\nE=last");
    EXPECT_EQ(cmd::readEnvFile(d.file("crlf.env"), {}),
              (std::map<std::string, std::string>{{"A", "x y"}, {"B", "z"}, {"C", "1"}, {"D", ""}, {"E", "last"}}));
    // And after the UTF-8 byte-order mark that Windows editors write: not part of the first name.
    d.write("bom.env", "\xEF\xBB\xBF" "A=1\r\nB=2\r\n");
    EXPECT_EQ(cmd::readEnvFile(d.file("bom.env"), {}), (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));

    d.write("bad.env", "A=1\n# two\nnot a pair\n");
    EXPECT_EQ(test::errorText([&] { cmd::readEnvFile(d.file("bad.env"), {}); }), d.file("bad.env") + ":3: not KEY=VALUE");
    d.write("long.env", "A=" + std::string(65533, 'x') + "\nB=" + std::string(65535, 'x') + "\n");
    EXPECT_EQ(test::errorText([&] { cmd::readEnvFile(d.file("long.env"), {}); }),
              d.file("long.env") + ":2: line longer than 64 KiB");
    EXPECT_EQ(test::errorText([&] { cmd::readEnvFile(d.file("none.env"), {}); }).rfind("open ", 0), 0u);
}
