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
        // What servers give prints as it always has.
        {"ZELK_WORKFLOW_SIGNING_KEY", "whsec_dGVzdA+/x9Z==", "ZELK_WORKFLOW_SIGNING_KEY=whsec_dGVzdA+/x9Z==\n", ""},
        {"K", "0123456789abcdef", "K=0123456789abcdef\n", ""},
        {"URL", "https://fn.example:8443/a/b-c_d.e,f@g%20", "URL=https://fn.example:8443/a/b-c_d.e,f@g%20\n", ""},
        {"_V2", "v1.2.3", "_V2=v1.2.3\n", ""},
        {"EMPTY", "", "EMPTY=\n", ""},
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

TEST(DotenvLine, SourcedBySh) {
    ZELK_NEEDS_TOOL("sh");
    ZELK_NEEDS_TOOL("bash");
    // `set -a; . ./.env` as a user would: the one variable is set to the value, and nothing runs.
    for (const auto& c : dotenvCases()) {
        if (c.line.empty()) continue;
        for (const char* shell : {"sh", "bash"}) {
            SCOPED_TRACE(std::string(shell) + ": " + c.line);
            test::TempDir d;
            d.write("line.env", c.line);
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
            EXPECT_EQ(after, before);
            EXPECT_EQ(res.Out.substr(files + 10), "line.env\n");
        }
    }
}

TEST(DotenvLine, NamesShellsLoadersAndRuntimesActOn) {
    // Refused by name, however harmless the value; the value is never shown.
    for (const char* name :
         {"PROMPT_COMMAND", "PS0", "PS1", "PS2", "PS3", "PS4", "PROMPT", "RPROMPT", "ENV", "BASH_ENV", "ZDOTDIR",
          "HOME", "SHELLOPTS", "BASHOPTS", "IFS", "CDPATH", "PATH", "EXECIGNORE", "FPATH", "GLOBIGNORE", "HISTFILE",
          "MAILPATH", "MAILCHECK", "OPTIND", "RANDOM", "SRANDOM", "HISTCMD", "LD_PRELOAD", "LD_LIBRARY_PATH",
          "LD_AUDIT", "DYLD_INSERT_LIBRARIES", "GCONV_PATH", "COMSPEC", "PERL5OPT", "PERL5LIB", "PERLLIB", "PERL5DB",
          "PYTHONSTARTUP", "PYTHONPATH", "PYTHONHOME", "PYTHONWARNINGS", "NODE_OPTIONS", "NODE_PATH", "RUBYOPT",
          "RUBYLIB", "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS", "_JAVA_OPTIONS", "CLASSPATH", "LUA_INIT",
          "LUA_INIT_5_4", "LUA_PATH", "LUA_CPATH_5_4", "ERL_AFLAGS", "GOFLAGS",
          // zsh's tied lower-case names, and Windows', which ignore case.
          "path", "cdpath", "fpath", "mailpath", "prompt", "Path", "ld_preload"}) {
        SCOPED_TRACE(name);
        const std::string err = test::errorText([&] { cmd::dotenvLine(name, "secret-value"); });
        EXPECT_EQ(err.rfind(std::string("the variable ") + name +
                                " is one that a shell, the dynamic loader or a language runtime acts on by itself (",
                            0),
                  0u)
            << err;
        EXPECT_TRUE(err.ends_with("); no line written")) << err;
        EXPECT_EQ(err.find("secret-value"), std::string::npos);
    }
    // Names that only begin or end like one are plain variables.
    for (const char* name : {"PATH_PREFIX", "MY_PATH", "HOMEPAGE", "ENVIRONMENT", "LDAP_URL", "PS5", "OPTIONS",
                             "NODE_ENV", "MAILER_DSN", "IFS_KEY", "ZELK_WORKFLOW_SIGNING_KEY"})
        EXPECT_EQ(cmd::dotenvLine(name, "v"), std::string(name) + "=v\n");
}

TEST(DotenvLine, RefusedNamesRunWhatTheyHoldWhenSourced) {
    ZELK_NEEDS_TOOL("sh");
    ZELK_NEEDS_TOOL("bash");
    // The line a writer quoting only the value would give: sh reads the value literally, and then
    // the shell itself runs it. The writer writes none of them.
    const std::string sourceIt = "set -a; . ./line.env; set +a";
    const std::string interactiveBash =
        "printf '%s\\n' '" + sourceIt + "' | env -i HOME=\"$PWD\" TERM=dumb bash --norc --noprofile -i";
    struct Case {
        std::string name, value, script;
    };
    const Case cases[] = {
        {"PROMPT_COMMAND", "touch PWNED", interactiveBash},
        {"PS1", "`touch PWNED`", interactiveBash},
        {"OPTIND", "a[`touch PWNED`]", "bash -c '" + sourceIt + "'"},
        {"RANDOM", "a[`touch PWNED`]", "bash -c '" + sourceIt + "'"},
        {"BASH_ENV", "`touch PWNED`", sourceIt + "; bash -c true"},
        {"ENV", "`touch PWNED`", sourceIt + "; sh -i </dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(cmd::dotenvLine(c.name, c.value), zelk::Error);
        test::TempDir d;
        d.write("line.env", c.name + "='" + c.value + "'\n");
        auto res = platform::RunProcess(
            {.Args = {"sh", "-c", c.script + " >/dev/null 2>&1; test -e PWNED && echo ran"}, .Dir = d.path()});
        EXPECT_EQ(res.Out, "ran\n") << res.Err;
    }
}

TEST(StepOutputLine, OneLinePerValue) {
    EXPECT_EQ(cmd::stepOutputLine("url", "https://a.example/?x=1&y=$(z) 'q'"), "url=https://a.example/?x=1&y=$(z) 'q'\n");
    EXPECT_EQ(cmd::stepOutputLine("project", "a\nstatus=ok\r\n"), "project=a status=ok  \n");
    EXPECT_THROW(cmd::stepOutputLine("a=b", "v"), zelk::Error);
}
