// A command printed for the user to paste into a shell: its words, each the program's own or from
// outside (a server's answer, a file, the user's input), and how the shells of each system read
// it. Both renderings are built on every system so their rules are tested everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::platform {

struct PasteWord {
    enum class From {
        Program,  // a word the program itself chose
        Outside,  // from outside, where the pasted program reads options
        Value,    // from outside, where the pasted program reads no option (checked for that place)
        Shown,    // the program's stand-in for what the user fills in, written as it stands
    };
    std::string text;
    From from = From::Program;
};

// Why a command is not printed.
enum class PasteRefusal {
    None,
    ReadAsOption,      // a word from outside begins with "-" where options are read
    ControlCharacter,  // a paste would not give the word back
    ReadByShell,       // no quoting carries the word through the shells of the system
    TooLong,           // the line is longer than the system's shell reads (the longest word named)
};

struct PasteText {
    std::string text;  // the command, when nothing refused it
    PasteRefusal refusal = PasteRefusal::None;
    std::string word;  // the word that refused it
};

// One word for the POSIX-family shells, which sh, bash, zsh (with or without extendedglob) and
// fish each read back as this word: unchanged when it is made of ASCII letters, digits and
// "_-./:,@+=" and does not begin with "="; otherwise each run of other characters in single
// quotes, and each single quote or backslash outside them as \' or \\ ("it's" is 'it'\''s').
std::string shellQuote(std::string_view word);

// POSIX-family shells: the words by shellQuote, joined by blanks.
PasteText pastePosix(const std::vector<PasteWord>& words);
// cmd.exe and PowerShell: a word that needs it in double quotes, which both read the same way
// but for ", %, !, $, a backquote, the typographic quotes (PowerShell's quotes too) and a
// backslash before the closing quote; a word holding any of these is refused. A word that begins
// with "@" is quoted too (PowerShell reads a bare @name as the splatting of a variable). A command
// longer than kWindowsLineLimit is refused as a whole.
PasteText pasteWindows(const std::vector<PasteWord>& words);
// The longest line cmd.exe reads, in UTF-16 units: it cuts a longer line there and reads what
// follows as a line of its own, inside quotes or not.
inline constexpr size_t kWindowsLineLimit = 8191;
// The rendering of this system.
PasteText pasteForThisSystem(const std::vector<PasteWord>& words);

// Where a long pasted command goes on to a second line: a backslash at the line's end for a POSIX
// shell; cmd.exe and PowerShell have no common form, so there it stays on one line.
std::string pasteLineBreak();
// One word of `text` followed by the value of the environment variable `name`, filled in by the
// shell: "text$NAME" for the POSIX-family shells (fish refuses a bracketed ${NAME}). cmd.exe and
// PowerShell name variables each their own way, so there the word holds <NAME> for the user to
// replace.
std::string pasteVariableWord(std::string_view text, std::string_view name);

}  // namespace zelk::platform
