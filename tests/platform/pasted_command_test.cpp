// Commands printed for pasting: what each system's rendering writes, what it refuses, and the
// shells reading the words back.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasted_command.hpp"
#include "platform/process.hpp"
#include "support/test_app.hpp"
#include "util/fileio.hpp"

namespace zelk::platform {
namespace {

using From = PasteWord::From;

std::vector<PasteWord> words(std::initializer_list<std::string> texts, From from = From::Program) {
    std::vector<PasteWord> out;
    for (const auto& t : texts) out.push_back({t, from});
    return out;
}

// Runs a rendered line in `dir` as the system's shell reads a pasted one.
ProcessResult pasteIntoShell(const test::TempDir& dir, const std::string& line) {
#ifdef _WIN32
    // cmd.exe reads a batch file's line as it reads a line typed at its prompt, but for "%", which
    // the rendering never leaves in a word. "echo off" on a line of its own keeps the line as long
    // as it was printed.
    util::writeFile(dir.file("paste.cmd"), "@echo off\r\n" + line + "\r\n", 0755);
    return RunProcess({{dir.file("paste.cmd")}, dir.path()});
#else
    return RunProcess({{"sh", "-c", line}, dir.path()});
#endif
}

// The words zelk_echo_args logged, each ended by a NUL, as the program received them.
std::string echoed(const std::vector<PasteWord>& w) {
    std::string out;
    for (size_t i = 1; i < w.size(); ++i) out += w[i].text + std::string(1, '\0');
    return out;
}

TEST(PastedCommand, PosixQuotesOnlyWhatTheShellWouldRead) {
    EXPECT_EQ(pastePosix(words({"echo", "a b", "it's"})).text, R"(echo 'a b' 'it'\''s')");
    // Inside single quotes fish reads \' and \\ as escapes: a backslash stands outside them.
    EXPECT_EQ(shellQuote("a\\';b"), R"('a'\\\'';b')");
    EXPECT_EQ(pastePosix(words({"", "x=1", "$HOME", "#c", "~/x", "https://h/mcp"})).text,
              "'' x=1 '$HOME' '#c' '~/x' https://h/mcp");
    EXPECT_EQ(shellQuote("https://h/mcp?x=1&y"), "'https://h/mcp?x=1&y'");
}

TEST(PastedCommand, WindowsQuotesInDoubleQuotesWhatBothShellsReadAlike) {
    EXPECT_EQ(pasteWindows(words({"zelk", "a-b_c.d/e:f\\g=h+i", "a & b", "a^b", "it's", "a;b", "(p)", "Jürgen"})).text,
              R"x(zelk a-b_c.d/e:f\g=h+i "a & b" "a^b" "it's" "a;b" "(p)" "Jürgen")x");
    EXPECT_EQ(pasteWindows(words({"git", "push", "zelk", "a&echo>pwn.txt&b"})).text,
              R"(git push zelk "a&echo>pwn.txt&b")");
    // PowerShell reads a bare @name as splatting a variable, @(...) and @{...} as an array and a
    // hash table.
    EXPECT_EQ(pasteWindows(words({"zelk", "@x", "@(1)", "@{a=1}", "@"}, From::Outside)).text,
              R"x(zelk "@x" "@(1)" "@{a=1}" "@")x");
}

TEST(PastedCommand, WhatNoRenderingCarriesPrintsNoCommand) {
    struct Case {
        std::string word;
        From from;
        PasteRefusal posix, windows;
    };
    const auto none = PasteRefusal::None, option = PasteRefusal::ReadAsOption,
               control = PasteRefusal::ControlCharacter, shell = PasteRefusal::ReadByShell;
    const Case cases[] = {
        {"--all", From::Outside, option, option},
        {"-", From::Outside, option, option},
        {"--all", From::Value, none, none},
        {"--all", From::Program, none, none},
        {"a\nb", From::Outside, control, control},
        {"cr\r", From::Value, control, control},
        {"esc\x1b", From::Program, control, control},
        {"c1\xc2\x85", From::Outside, control, control},
        {"bad\xff", From::Outside, control, control},
        {"a\"b", From::Outside, none, shell},
        {"a%PATH%b", From::Outside, none, shell},
        {"a!b", From::Outside, none, shell},
        {"$(touch X)", From::Outside, none, shell},
        {"`touch X`", From::Outside, none, shell},
        {"a\xe2\x80\x98" "b", From::Outside, none, shell},  // U+2018
        {"a\xe2\x80\x9b" "b", From::Outside, none, shell},  // U+201B
        {"a\xe2\x80\x9e" "b", From::Outside, none, shell},  // U+201E
        {"", From::Outside, none, shell},
        {"C:\\my dir\\", From::Value, none, shell},
        {"C:\\dir\\", From::Value, none, none},
        {"a;touch X", From::Outside, none, none},
        {"@x", From::Outside, none, none},
    };
    for (const auto& c : cases) {
        const std::vector<PasteWord> w = {{"zelk", From::Program}, {c.word, c.from}};
        const PasteText posix = pastePosix(w), windows = pasteWindows(w);
        EXPECT_EQ(posix.refusal, c.posix) << c.word;
        EXPECT_EQ(windows.refusal, c.windows) << c.word;
        if (posix.refusal != none) {
            EXPECT_EQ(posix.word, c.word);
        }
        if (windows.refusal != none) {
            EXPECT_EQ(windows.text, "");
        }
    }
}

// What the shell of the system gives the program for each word it renders.
TEST(PastedCommand, TheShellGivesTheProgramEachWordWhole) {
    const std::vector<std::string> texts = {"plain", "a b", "it's", "a;b", "x|y", "<in>", "*", "?", "(p)",
                                            "{b}", "[s]", "back\\slash", "#hash", "~", "a&echo>pwn.txt&b",
                                            "a^b", "C:\\Program Files\\x", "https://h/mcp?x=1&y=2", "@x"};
    test::TempDir dir;
    const std::string log = dir.file("log");
    test::EnvGuard logVar{"ZELK_ECHO_LOG", log.c_str()};
    std::vector<PasteWord> w = {{test::helperProgram("zelk_echo_args"), From::Program}};
    for (const auto& t : texts) w.push_back({t, From::Outside});
    const PasteText line = pasteForThisSystem(w);
    ASSERT_EQ(line.refusal, PasteRefusal::None) << line.word;
#ifndef _WIN32
    ZELK_NEEDS_TOOL("sh");
#endif
    auto res = pasteIntoShell(dir, line.text);
    ASSERT_EQ(res.ExitCode, 0) << res.Err << line.text;
    EXPECT_EQ(util::readFile(log), echoed(w)) << line.text;
}

// An interactive bash expands "!" from its history wherever single quotes do not hold it: x!!
// becomes x and the line before, a!b an event it cannot find (the line is not run). Typed after
// another line, the rendered command still gives the program each word whole.
TEST(PastedCommand, InteractiveBashGivesTheProgramEachWordWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "bash reads the POSIX rendering";
#else
    ZELK_NEEDS_TOOL("bash");
    test::TempDir dir;
    const std::string log = dir.file("log");
    test::EnvGuard logVar{"ZELK_ECHO_LOG", log.c_str()};
    const std::string history = dir.file("history");
    test::EnvGuard historyFile{"HISTFILE", history.c_str()};
    std::vector<PasteWord> w = {{test::helperProgram("zelk_echo_args"), From::Program}};
    for (const char* t : {"x!!", "!!", "!-1", "a!b", "x!$", "!#", "!true"}) w.push_back({t, From::Outside});
    const PasteText line = pastePosix(w);
    ASSERT_EQ(line.refusal, PasteRefusal::None) << line.word;
    ProcessSpec spec{{"bash", "--norc", "--noprofile", "-i"}, dir.path()};
    spec.Input = "set -H\ntrue\n" + line.text + "\n";
    auto res = RunProcess(std::move(spec));
    ASSERT_EQ(res.ExitCode, 0) << res.Err << line.text;
    ASSERT_TRUE(std::filesystem::exists(test::fsPath(log))) << "the line did not run: " << res.Err;
    EXPECT_EQ(util::readFile(log), echoed(w)) << res.Err;
#endif
}

// Words that try every reading a shell could give a character: each printable ASCII character
// alone, first, inside and last; the pairs that quote or escape; the forms one shell reads and
// another does not; characters past ASCII (a Unicode space fish drops at a word's start).
std::vector<std::string> everyCharacterWords() {
    std::vector<std::string> out = {"",
                                    "\\'",
                                    "'\\",
                                    "\\\\",
                                    "''",
                                    "'\\''",
                                    "a\\';touch pwned;echo \\'x",
                                    "'$(touch pwned)'",
                                    "`touch pwned`",
                                    "=touch",
                                    "=nosuchcommand",
                                    "^x",
                                    "%self",
                                    "~root",
                                    "{a,b}",
                                    "x!!",
                                    "${HOME}",
                                    "a=~:=touch",
                                    "\xc3\xa9",                  // é
                                    "x\xe6\x97\xa5\xe6\x9c\xacy",  // 日本
                                    "\xf0\x9f\x98\x80",          // U+1F600
                                    "\xc2\xa0",                  // no-break space
                                    "\xe2\x80\xa8x",             // line separator
                                    "\xe3\x80\x80",              // ideographic space
                                    "\xef\xbb\xbf"};             // byte order mark
    for (char c = 0x20; c < 0x7f; ++c) {
        const std::string ch(1, c);
        for (const std::string& w : {ch, ch + "x", "x" + ch, "x" + ch + "y"}) out.push_back(w);
    }
    return out;
}

struct PosixShell {
    const char* name;
    std::vector<std::string> argv;  // the line is given after these, or on standard input
    // Lines typed at its prompt before the pasted one, for a shell that reads the pasted line so
    // (history expansion on); none: the line is given as an argument.
    std::optional<std::string> typedBefore{};
};

void PrintTo(const PosixShell& shell, std::ostream* os) { *os << shell.name; }

class PosixShells : public testing::TestWithParam<PosixShell> {};

// Each shell the program serves (the completions it ships name them) gives the program each
// rendered word whole, and runs nothing of it.
TEST_P(PosixShells, GiveTheProgramEachRenderedWordWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "the POSIX rendering is read by the shells of Linux and macOS";
#else
    const PosixShell& shell = GetParam();
    ZELK_NEEDS_TOOL(shell.argv.front());
    test::TempDir dir, home;
    const std::string log = dir.file("log");
    test::EnvGuard logVar{"ZELK_ECHO_LOG", log.c_str()};
    const std::string history = home.file("history");
    test::EnvGuard historyFile{"HISTFILE", history.c_str()};
    test::EnvGuard zdotdir{"ZDOTDIR", home.path().c_str()};
    std::vector<PasteWord> w = {{test::helperProgram("zelk_echo_args"), From::Program}};
    for (const auto& t : everyCharacterWords()) w.push_back({t, From::Value});
    const PasteText line = pastePosix(w);
    ASSERT_EQ(line.refusal, PasteRefusal::None) << line.word;

    ProcessSpec spec{shell.argv, dir.path()};
    if (shell.typedBefore) spec.Input = *shell.typedBefore + line.text + "\n";
    else spec.Args.push_back(line.text);
    auto res = RunProcess(std::move(spec));
    ASSERT_EQ(res.ExitCode, 0) << res.Err;
    ASSERT_TRUE(std::filesystem::exists(test::fsPath(log))) << "the line did not run: " << res.Err;
    EXPECT_FALSE(std::filesystem::exists(test::fsPath(dir.file("pwned"))));
    // Word by word, so a failure names the word and how it was written.
    const std::string got = util::readFile(log);
    size_t at = 0;
    for (size_t i = 1; i < w.size(); ++i) {
        const size_t end = got.find('\0', at);
        const std::string read = end == std::string::npos ? got.substr(at) : got.substr(at, end - at);
        ASSERT_EQ(read, w[i].text) << "written " << shellQuote(w[i].text);
        ASSERT_NE(end, std::string::npos) << "the words end early";
        at = end + 1;
    }
    EXPECT_EQ(at, got.size()) << "words past the last one";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Readers, PosixShells,
    testing::Values(PosixShell{"dash", {"dash", "-c"}}, PosixShell{"bash", {"bash", "--norc", "--noprofile", "-c"}},
                    PosixShell{"bash_interactive", {"bash", "--norc", "--noprofile", "-i"}, "set -H\ntrue\n"},
                    PosixShell{"zsh", {"zsh", "-f", "-c"}},
                    PosixShell{"zsh_extendedglob", {"zsh", "-f", "-o", "extendedglob", "-c"}},
                    PosixShell{"zsh_interactive", {"zsh", "-f", "-o", "extendedglob", "-i"}, "true\n"},
                    PosixShell{"fish", {"fish", "--no-config", "-c"}}),
    [](const testing::TestParamInfo<PosixShell>& info) { return std::string(info.param.name); });

// cmd.exe reads 8,191 characters of a line and runs what follows as a line of its own, inside
// quotes or not: a longer command is not printed, one at the limit reaches the program whole.
TEST(PastedCommand, WindowsPrintsNoCommandLongerThanCmdReads) {
    const std::string attack = " & echo PWNED>pwn.txt & b";
    const std::string program = test::helperProgram("zelk_echo_args");
    // A command whose project name is `unit` repeated `n` times and then the attack; the words
    // after it are what a cut line loses or runs on its own.
    auto command = [&](const std::string& unit, size_t n) {
        std::string name;
        for (size_t i = 0; i < n; ++i) name += unit;
        return std::vector<PasteWord>{{program, From::Program},  {"rollout", From::Program},
                                      {"promote", From::Program}, {"-p", From::Program},
                                      {name + attack, From::Outside}, {"--env", From::Program},
                                      {"staging", From::Outside}};
    };
    // How many times a unit of `per` UTF-16 units brings the command to at least `units`.
    const size_t fixed = pasteWindows(command("", 0)).text.size();
    auto fill = [&](size_t units, size_t per) { return (units - fixed + per - 1) / per; };
    struct Case {
        const char* what;
        std::vector<PasteWord> words;
        bool printed;
    };
    const Case cases[] = {
        {"at the limit", command("x", fill(8191, 1)), true},
        {"one over", command("x", fill(8192, 1)), false},
        {"a name of 8,200", command("x", 8200), false},
        // "ü" is two bytes and one unit, U+1F600 four bytes and two units (one character).
        {"two-byte letters at the limit", command("\xc3\xbc", fill(8191, 1)), true},
        {"letters past U+FFFF one over", command("\xf0\x9f\x98\x80", fill(8192, 2)), false},
    };
    test::EnvGuard logVar{"ZELK_ECHO_LOG", nullptr};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PasteText line = pasteWindows(c.words);
        EXPECT_EQ(line.refusal, c.printed ? PasteRefusal::None : PasteRefusal::TooLong) << line.word;
        if (line.refusal != PasteRefusal::None) {
            EXPECT_EQ(line.word, c.words[4].text);
            EXPECT_EQ(line.text, "");
            continue;
        }
        EXPECT_EQ(line.text.find('\n'), std::string::npos);
#ifdef _WIN32
        // Whatever is printed is pasted, so a line cmd.exe cuts fails here too. A batch file's
        // bytes are read in the console's code page: only the ASCII lines are pasted.
        if (c.words[4].text.front() != 'x') continue;
        test::TempDir dir;
        const std::string log = dir.file("log");
        logVar.set(log.c_str());
        auto res = pasteIntoShell(dir, line.text);
        EXPECT_EQ(res.ExitCode, 0) << res.Err;
        EXPECT_FALSE(std::filesystem::exists(test::fsPath(dir.file("pwn.txt"))));
        ASSERT_TRUE(std::filesystem::exists(test::fsPath(log))) << res.Err;
        EXPECT_EQ(util::readFile(log), echoed(c.words));
#endif
    }
}

}  // namespace
}  // namespace zelk::platform
