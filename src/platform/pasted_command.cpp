// Rendering a command printed for pasting, for POSIX shells and for cmd.exe and PowerShell.
#include "platform/pasted_command.hpp"

#include <algorithm>

#include "platform/utf8.hpp"

namespace zelk::platform {

namespace {

// The checks both systems make; None when the word may be rendered.
PasteRefusal commonRefusal(const PasteWord& w) {
    if (holdsControl(w.text)) return PasteRefusal::ControlCharacter;
    if (w.from == PasteWord::From::Outside && w.text.starts_with('-')) return PasteRefusal::ReadAsOption;
    return PasteRefusal::None;
}

template <class Render>
PasteText paste(const std::vector<PasteWord>& words, Render render) {
    PasteText out;
    for (const auto& w : words) {
        PasteRefusal why = commonRefusal(w);
        std::string rendered = w.text;
        if (why == PasteRefusal::None && w.from != PasteWord::From::Shown && !render(w.text, rendered))
            why = PasteRefusal::ReadByShell;
        if (why != PasteRefusal::None) return {"", why, w.text};
        if (!out.text.empty()) out.text.push_back(' ');
        out.text += rendered;
    }
    return out;
}

// ASCII characters cmd.exe and PowerShell both read as plain text in a word. "@" is none of them:
// PowerShell reads a word that begins with it as the splatting of a variable (@args) or an array
// or hash table (@(...), @{...}), so such a word is always quoted.
bool plainForWindowsShells(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return std::string_view("_-./:\\=+").find(static_cast<char>(c)) != std::string_view::npos;
}

// Inside double quotes: cmd.exe still expands %...% and !...!, PowerShell $... and backquote
// escapes, and PowerShell ends the quotes at any of its quote characters (U+2018 to U+201E).
bool readInWindowsQuotes(std::string_view word) {
    if (word.find_first_of("\"%!$`") != std::string_view::npos) return true;
    for (size_t i = 0; i < word.size();) {
        size_t len;
        const int32_t r = decodeRune(word, i, len);
        if (r >= 0x2018 && r <= 0x201e) return true;
        i += len;
    }
    return false;
}

// The length of a text as cmd.exe holds it: UTF-16 units, two for a character past U+FFFF.
size_t utf16Length(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size();) {
        size_t len;
        const int32_t r = decodeRune(text, i, len);
        n += r >= 0x10000 ? 2 : 1;
        i += len;
    }
    return n;
}

// What cmd.exe reads of a pasted command is the command as rendered: its words, each with the
// quotes the rendering gave it, joined by one blank; the line end the paste ends with is not part
// of the line. The text a sentence puts around the command (backquotes, "Run ... to") is not
// pasted and not counted. Over the limit no command is printed; the phrase names the longest
// word, the one that made the line long.
PasteText withinWindowsLine(PasteText rendered, const std::vector<PasteWord>& words) {
    if (rendered.refusal != PasteRefusal::None || utf16Length(rendered.text) <= kWindowsLineLimit) return rendered;
    const PasteWord* longest = &words.front();
    for (const auto& w : words)
        if (utf16Length(w.text) > utf16Length(longest->text)) longest = &w;
    return {"", PasteRefusal::TooLong, longest->text};
}

// The characters every one of the shells reads as plain text anywhere in a word; "=" only after
// the first, since zsh reads a word that begins with it as the path of the command it names. All
// others are quoted: sh's operators, quotes and globs, "!" (an interactive bash expands x!! from
// its history), "#" and "~", "^" (a pattern under zsh's extendedglob), "%" (fish reads %self as
// its process id), and every character past ASCII (fish drops a Unicode space that begins a word).
bool plainForPosixShells(std::string_view word) {
    if (word.empty() || word.front() == '=') return false;
    for (unsigned char c : word) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           std::string_view("_-./:,@+=").find(static_cast<char>(c)) != std::string_view::npos;
        if (!plain) return false;
    }
    return true;
}

}  // namespace

std::string shellQuote(std::string_view word) {
    if (plainForPosixShells(word)) return std::string(word);
    if (word.empty()) return "''";
    // Inside single quotes fish reads \' and \\ as escapes where sh reads them as they stand, and
    // outside quotes all of them read \' and \\ alike: single quotes hold every run of other
    // characters, and a single quote or a backslash stands outside them, escaped.
    std::string out;
    for (size_t i = 0; i < word.size();) {
        if (word[i] == '\'' || word[i] == '\\') {
            out += '\\';
            out += word[i++];
            continue;
        }
        const size_t end = std::min(word.find_first_of("'\\", i), word.size());
        out += '\'';
        out.append(word.substr(i, end - i));
        out += '\'';
        i = end;
    }
    return out;
}

PasteText pastePosix(const std::vector<PasteWord>& words) {
    return paste(words, [](const std::string& word, std::string& out) {
        out = shellQuote(word);
        return true;
    });
}

PasteText pasteWindows(const std::vector<PasteWord>& words) {
    return withinWindowsLine(paste(words, [](const std::string& word, std::string& out) {
        bool plain = !word.empty();
        for (unsigned char c : word) plain = plain && plainForWindowsShells(c);
        if (plain) {
            out = word;
            return true;
        }
        // PowerShell 5 drops an empty word it hands to a program; a backslash before the closing
        // quote escapes it for the program's own reading, which PowerShell does not know.
        if (word.empty() || word.ends_with('\\') || readInWindowsQuotes(word)) return false;
        out = "\"" + word + "\"";
        return true;
    }), words);
}

std::string pasteLineBreak() {
#ifdef _WIN32
    return " ";
#else
    return " \\\n  ";
#endif
}

std::string pasteVariableWord(std::string_view text, std::string_view name) {
#ifdef _WIN32
    return "\"" + std::string(text) + "<" + std::string(name) + ">\"";
#else
    return "\"" + std::string(text) + "$" + std::string(name) + "\"";
#endif
}

PasteText pasteForThisSystem(const std::vector<PasteWord>& words) {
#ifdef _WIN32
    return pasteWindows(words);
#else
    return pastePosix(words);
#endif
}

}  // namespace zelk::platform
