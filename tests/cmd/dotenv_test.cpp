// The dotenv reader that env set --from-file and the bindings commands share.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/dotenv/dotenv.hpp"
#include "cmd/dotenv/dotenv_line.hpp"
#include "platform/process.hpp"
#include "support/error_text.hpp"
#include "support/test_app.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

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

namespace {

struct DotenvCase {
    std::string name;
    std::string value;
    std::string line;  // empty: refused, with the error below
    std::string error;
};

const std::vector<DotenvCase>& dotenvCases() {
    static const std::string noLine = "; no line written";
    static const std::string dollar =
        "the value of K holds \"$\" before a name, \"{\" or \"(\", which dotenv readers expand, some inside single "
        "quotes too; no line written";
    static const std::vector<DotenvCase> cases = {
        // Hex keys, versions and paths print as they are.
        {"K", "0123456789abcdef", "K=0123456789abcdef\n", ""},
        {"P", "/a/b-c_d.e,f@g%20+h", "P=/a/b-c_d.e,f@g%20+h\n", ""},
        {"_V2", "v1.2.3", "_V2=v1.2.3\n", ""},
        {"EMPTY", "", "EMPTY=\n", ""},
        // "=" and ":" in quotes: zsh reads "=ls" at the start or after a ":" as the path of ls (an
        // unknown command stops the file there), and "~" after a ":" as a home folder.
        {"ZELK_WORKFLOW_SIGNING_KEY", "whsec_dGVzdA+/x9Z==", "ZELK_WORKFLOW_SIGNING_KEY='whsec_dGVzdA+/x9Z=='\n", ""},
        {"URL", "https://fn.example:8443/a", "URL='https://fn.example:8443/a'\n", ""},
        {"K", "=ls", "K='=ls'\n", ""},
        {"K", "a:=ls", "K='a:=ls'\n", ""},
        {"K", "=x", "K='=x'\n", ""},
        {"K", "~root", "K='~root'\n", ""},
        {"K", "a:~root", "K='a:~root'\n", ""},
        // Anything else in the one form both read literally.
        {"K", "k;touch PWNED", "K='k;touch PWNED'\n", ""},
        {"K", "`touch PWNED` #x", "K='`touch PWNED` #x'\n", ""},
        {"K", "a&b|c>d<e *?[x] ~", "K='a&b|c>d<e *?[x] ~'\n", ""},
        {"K", " tab\there ", "K=' tab\there '\n", ""},
        // One character that means something to sh, with no blank beside it.
        {"K", "a;b", "K='a;b'\n", ""},
        {"K", "~/x", "K='~/x'\n", ""},
        {"K", "a:~/x", "K='a:~/x'\n", ""},
        {"K", "a\tb", "K='a\tb'\n", ""},
        {"K", "a|b", "K='a|b'\n", ""},
        {"K", "a&b", "K='a&b'\n", ""},
        {"K", "a>b", "K='a>b'\n", ""},
        {"K", "a<b", "K='a<b'\n", ""},
        {"K", "a#b", "K='a#b'\n", ""},
        {"K", "a*b", "K='a*b'\n", ""},
        {"K", "a?b", "K='a?b'\n", ""},
        {"K", "a!b", "K='a!b'\n", ""},
        {"K", "a`b", "K='a`b'\n", ""},
        {"K", "a(b)", "K='a(b)'\n", ""},
        {"K", "a\"b", "K='a\"b'\n", ""},
        // A "$" that no reader takes for a variable or a command.
        {"K", "$", "K='$'\n", ""},
        {"K", "a$ $-b $$", "K='a$ $-b $$'\n", ""},
        {"K", "caf\xC3\xA9", "K='caf\xC3\xA9'\n", ""},
        {"K", "it's;x", "K=\"it's;x\"\n", ""},
        // No form: refused by the variable's name, the value never shown.
        {"K", "k1\nX=$(touch PWNED)", "", "the value of K holds a line end, which no dotenv line carries as sh reads it" + noLine},
        {"K", "k1\rX=1", "", "the value of K holds a line end, which no dotenv line carries as sh reads it" + noLine},
        {"K", "a\x1b[2Jb", "", "the value of K holds a control character, which no dotenv line carries as sh reads it" + noLine},
        {"K", "a\\b", "", "the value of K holds a backslash, which no dotenv line carries as sh reads it" + noLine},
        {"K", "it's `touch PWNED`", "",
         "the value of K holds a single quote and a character double quotes expand, which no dotenv line carries as "
         "sh reads it" + noLine},
        // What a dotenv reader would fill in from the environment or run.
        {"K", "${AWS_SECRET_ACCESS_KEY}", "", dollar},
        {"K", "a${HOME}b", "", dollar},
        {"K", "$HOME", "", dollar},
        {"K", "x$1", "", dollar},
        {"K", "$_x", "", dollar},
        {"K", "$.x", "", dollar},
        {"K", "$(touch PWNED)", "", dollar},
        {"K", "pa$$word", "", dollar},
        {"K", "it's $(touch PWNED)", "", dollar},
        {"X;touch PWNED", "v", "",
         "the variable name \"X;touch PWNED\" is not one a dotenv file or sh takes (letters, digits and \"_\", not "
         "starting with a digit)" + noLine},
        {"1X", "v", "",
         "the variable name \"1X\" is not one a dotenv file or sh takes (letters, digits and \"_\", not starting with "
         "a digit)" + noLine},
        {"", "v", "",
         "the variable name \"\" is not one a dotenv file or sh takes (letters, digits and \"_\", not starting with a "
         "digit)" + noLine},
        {"A-B", "v", "",
         "the variable name \"A-B\" is not one a dotenv file or sh takes (letters, digits and \"_\", not starting "
         "with a digit)" + noLine},
    };
    return cases;
}

std::set<std::string> lines(std::string_view text) {
    std::set<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        out.emplace(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

}  // namespace

TEST(DotenvLine, FormsAndRefusals) {
    for (const auto& c : dotenvCases()) {
        SCOPED_TRACE(c.name + "=" + c.value);
        if (c.line.empty()) {
            EXPECT_EQ(test::errorText([&] { cmd::dotenvLine(c.name, c.value); }), c.error);
            continue;
        }
        ASSERT_EQ(cmd::dotenvLine(c.name, c.value), c.line);
        // The program's own dotenv reader takes the value back whole.
        test::TempDir d;
        d.write("line.env", c.line);
        EXPECT_EQ(cmd::readEnvFile(d.file("line.env"), {}), (std::map<std::string, std::string>{{c.name, c.value}}));
    }
}

// The shells a user sources a .env with: sh (dash here), bash, and zsh, the default on macOS,
// where they are installed.
std::vector<std::string> sourcingShells() {
    std::vector<std::string> shells;
    for (const char* shell : {"sh", "dash", "bash", "zsh"})
        if (!platform::findProgram(shell).empty()) shells.emplace_back(shell);
    return shells;
}

TEST(DotenvLine, SourcedByShells) {
    ZELK_NEEDS_TOOL("sh");
    ZELK_NEEDS_TOOL("bash");
    // `set -a; . ./.env` as a user would: the variable is set to the value, the line after it
    // too, and nothing runs.
    for (const auto& c : dotenvCases()) {
        if (c.line.empty()) continue;
        for (const auto& shell : sourcingShells()) {
            SCOPED_TRACE(shell + ": " + c.line);
            test::TempDir d;
            d.write("line.env", c.line + "ZELK_AFTER=set\n");
            platform::ProcessSpec spec{
                .Args = {shell, "-c", "env; echo '--- sourced'; set -a; . ./line.env; set +a; env; echo '--- files'; ls -A"},
                .Dir = d.path()};
            auto res = platform::RunProcess(spec);
            ASSERT_EQ(res.ExitCode, 0) << res.Err;
            EXPECT_EQ(res.Err, "");
            const size_t sourced = res.Out.find("--- sourced\n"), files = res.Out.find("--- files\n");
            ASSERT_NE(files, std::string::npos) << res.Out;
            auto before = lines(std::string_view(res.Out).substr(0, sourced));
            auto after = lines(std::string_view(res.Out).substr(sourced + 12, files - sourced - 12));
            before.insert(c.name + "=" + c.value);
            before.insert("ZELK_AFTER=set");
            EXPECT_EQ(after, before);
            EXPECT_EQ(res.Out.substr(files + 10), "line.env\n");
        }
    }
}

// The dotenv library python apps load a .env with, where it is installed: each value whole, and
// the line after it.
TEST(DotenvLine, ReadByPythonDotenv) {
    ZELK_NEEDS_TOOL("python3");
    if (platform::RunProcess({.Args = {"python3", "-c", "import dotenv"}}).ExitCode != 0)
        GTEST_SKIP() << "python-dotenv is not installed here";
    test::TempDir d;
    std::vector<std::string> files;
    for (const auto& c : dotenvCases()) {
        if (c.line.empty()) continue;
        files.push_back(std::to_string(files.size()) + ".env");
        d.write(files.back(), c.line + "ZELK_AFTER=set\n");
    }
    std::vector<std::string> args = {
        "python3", "-c",
        "import json, sys, dotenv\n"
        "print(json.dumps([dotenv.dotenv_values(f) for f in sys.argv[1:]]))"};
    args.insert(args.end(), files.begin(), files.end());
    auto res = platform::RunProcess({.Args = args, .Dir = d.path()});
    ASSERT_EQ(res.ExitCode, 0) << res.Err;
    const Json read = Json::parse(res.Out);
    size_t i = 0;
    for (const auto& c : dotenvCases()) {
        if (c.line.empty()) continue;
        SCOPED_TRACE(c.line);
        EXPECT_EQ(read.at(i++), (Json{{c.name, c.value}, {"ZELK_AFTER", "set"}}));
    }
}

TEST(StepOutputLine, OneLinePerValue) {
    EXPECT_EQ(cmd::stepOutputLine("url", "https://a.example/?x=1&y=$(z) 'q'"), "url=https://a.example/?x=1&y=$(z) 'q'\n");
    EXPECT_EQ(cmd::stepOutputLine("project", "a\nstatus=ok\r\n"), "project=a status=ok  \n");
    EXPECT_THROW(cmd::stepOutputLine("a=b", "v"), zelk::Error);
}
