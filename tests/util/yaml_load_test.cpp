// The one load of a YAML document: every escape of a double-quoted scalar (keys too) is its
// character in UTF-8, and a text that is not UTF-8 is refused by its line and column.
#include <gtest/gtest.h>

#include <string>

#include <yaml-cpp/yaml.h>

#include "util/yaml_load.hpp"

namespace {

using zelk::util::loadYAML;

std::string errorOf(const std::string& text) {
    try {
        loadYAML(text);
    } catch (const YAML::Exception& e) {
        return zelk::util::yamlErrorText(e);
    }
    return "";
}

TEST(YAMLLoad, EachEscapeIsItsCharacter) {
    const struct {
        const char* escape;  // as written between double quotes
        std::string want;
    } cases[] = {
        {"\\0", std::string(1, '\0')}, {"\\a", "\a"}, {"\\b", "\b"}, {"\\t", "\t"}, {"\\\t", "\t"},
        {"\\n", "\n"}, {"\\v", "\v"}, {"\\f", "\f"}, {"\\r", "\r"}, {"\\e", "\x1b"}, {"\\ ", " "},
        {"\\\"", "\""}, {"\\/", "/"}, {"\\\\", "\\"},
        {"\\N", "\xc2\x85"}, {"\\_", "\xc2\xa0"}, {"\\L", "\xe2\x80\xa8"}, {"\\P", "\xe2\x80\xa9"},
        {"\\x41", "A"}, {"\\xe9", "\xc3\xa9"}, {"\\xA0", "\xc2\xa0"}, {"\\u00e9", "\xc3\xa9"}, {"\\u0085", "\xc2\x85"},
        {"\\uFFFF", "\xef\xbf\xbf"}, {"\\U0001F600", "\xf0\x9f\x98\x80"}, {"\\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        // a line break escaped, with the indentation of the next line
        {"a\\\n   b", "ab"},
        // the mended bytes side by side, and beside text that was whole already
        {"\\N\\_\xc3\xa9\\N\\_", "\xc2\x85\xc2\xa0\xc3\xa9\xc2\x85\xc2\xa0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.escape)));
        EXPECT_EQ(loadYAML(std::string("v: \"v") + c.escape + "\"\n")["v"].Scalar(), "v" + c.want);
        // a key stands on one line
        if (std::string(c.escape).find('\n') != std::string::npos) continue;
        YAML::Node root = loadYAML(std::string("\"k") + c.escape + "\": 1\n");
        for (auto kv : root) EXPECT_EQ(kv.first.Scalar(), "k" + c.want);
        EXPECT_EQ(root.size(), 1u);
    }
}

// The mended node is the node itself: an alias reads it mended, its tag and place stay, and a
// backslash outside double quotes is no escape.
TEST(YAMLLoad, MendedNodesKeepWhatTheyWere) {
    YAML::Node root = loadYAML("a: &x \"p\\_q\"\n"
                               "b: *x\n"
                               "c: [*x, \"\\N\"]\n"
                               "d: !!str \"t\\_\"\n"
                               "e: x\\_y\n"
                               "f: 'x\\N'\n");
    EXPECT_EQ(root["a"].Scalar(), "p\xc2\xa0q");
    EXPECT_EQ(root["b"].Scalar(), "p\xc2\xa0q");
    EXPECT_EQ(root["c"][0].Scalar(), "p\xc2\xa0q");
    EXPECT_EQ(root["c"][1].Scalar(), "\xc2\x85");
    EXPECT_EQ(root["d"].Scalar(), "t\xc2\xa0");
    EXPECT_EQ(root["d"].Tag(), "tag:yaml.org,2002:str");
    EXPECT_EQ(root["d"].Mark().line, 3);
    EXPECT_EQ(root["e"].Scalar(), "x\\_y");
    EXPECT_EQ(root["f"].Scalar(), "x\\N");
}

// What is not UTF-8 text stops the load where it stands: a byte of another encoding, a NUL (with
// the word on UTF-16 where the bytes are so shaped), an escape of a code point UTF-8 has no form for.
TEST(YAMLLoad, TextThatIsNotUTF8IsRefusedWhereItStands) {
    const std::string saveIt = "save it as UTF-8, for example with Set-Content -Encoding utf8)";
    const struct {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"Latin-1", "a: 1\ntoken: caf\xe9\n",
         "yaml: line 2, column 11: invalid UTF-8 (byte 0xe9); the file must be UTF-8 text"},
        {"a character before it counts as one column", "k: \xc3\xa9\xff\n",
         "yaml: line 1, column 5: invalid UTF-8 (byte 0xff); the file must be UTF-8 text"},
        {"UTF-16LE without a mark", std::string("a\0:\0 \0b\0\n\0", 10),
         "yaml: line 1, column 2: a NUL byte; the file must be UTF-8 text (it is UTF-16, as Windows PowerShell 5.1 "
         "writes text; " + saveIt},
        {"UTF-8, then UTF-16LE as PowerShell's >> appends it", "a: b\r\n" + std::string("c\0:\0 \0d\0\r\0\n\0", 12),
         "yaml: line 2, column 2: a NUL byte; the file must be UTF-8 text (it is UTF-16 from offset 6, as Windows "
         "PowerShell 5.1's >> appends text; " + saveIt},
        {"a NUL alone", std::string("a: \"b\0c\"\n", 9), "yaml: line 1, column 6: a NUL byte; the file must be UTF-8 text"},
        {"a surrogate", "k: \"\\uD800\"\n", "yaml: line 1, column 11: invalid unicode: 55296"},
        {"a surrogate pair", "k: \"\\uD83D\\uDE00\"\n", "yaml: line 1, column 11: invalid unicode: 55357"},
        {"past U+10FFFF", "k: \"\\U00110000\"\n", "yaml: line 1, column 15: invalid unicode: 1114112"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.text), c.want);
    }
}

}  // namespace
