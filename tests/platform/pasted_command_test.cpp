// Commands printed for pasting: what each system's rendering writes, what it refuses, and the
// shells reading the words back.
#include <gtest/gtest.h>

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

TEST(PastedCommand, PosixQuotesOnlyWhatTheShellWouldRead) {
    EXPECT_EQ(pastePosix(words({"echo", "a b", "it's"})).text, R"(echo 'a b' 'it'\''s')");
    EXPECT_EQ(pastePosix(words({"", "x=1", "$HOME", "#c", "~/x", "https://h/mcp"})).text,
              "'' x=1 '$HOME' '#c' '~/x' https://h/mcp");
    EXPECT_EQ(shellQuote("https://h/mcp?x=1&y"), "'https://h/mcp?x=1&y'");
}

TEST(PastedCommand, WindowsQuotesInDoubleQuotesWhatBothShellsReadAlike) {
    EXPECT_EQ(pasteWindows(words({"zelk", "a-b_c.d/e:f\\g=h+i", "a & b", "a^b", "it's", "a;b", "(p)", "Jürgen"})).text,
              R"x(zelk a-b_c.d/e:f\g=h+i "a & b" "a^b" "it's" "a;b" "(p)" "Jürgen")x");
    EXPECT_EQ(pasteWindows(words({"git", "push", "zelk", "a&echo>pwn.txt&b"})).text,
              R"(git push zelk "a&echo>pwn.txt&b")");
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
                                            "a^b", "C:\\Program Files\\x", "https://h/mcp?x=1&y=2"};
    test::TempDir dir;
    const std::string log = dir.file("log");
    test::EnvGuard logVar{"ZELK_ECHO_LOG", log.c_str()};
    std::vector<PasteWord> w = {{test::helperProgram("zelk_echo_args"), From::Program}};
    for (const auto& t : texts) w.push_back({t, From::Outside});
    const PasteText line = pasteForThisSystem(w);
    ASSERT_EQ(line.refusal, PasteRefusal::None) << line.word;
#ifdef _WIN32
    // cmd.exe reads a batch file's line as it reads a line typed at its prompt, but for "%", which
    // the rendering never leaves in a word.
    util::writeFile(dir.file("paste.cmd"), "@" + line.text + "\r\n", 0755);
    auto res = RunProcess({{dir.file("paste.cmd")}, dir.path()});
#else
    ZELK_NEEDS_TOOL("sh");
    auto res = RunProcess({{"sh", "-c", line.text}, dir.path()});
#endif
    ASSERT_EQ(res.ExitCode, 0) << res.Err << line.text;
    std::string want;
    for (const auto& t : texts) want += t + std::string(1, '\0');
    EXPECT_EQ(util::readFile(log), want) << line.text;
}

}  // namespace
}  // namespace zelk::platform
