// Rendering a command printed for pasting, for POSIX shells and for cmd.exe and PowerShell.
#include "platform/pasted_command.hpp"

#include "platform/utf8.hpp"

namespace zelk::platform {

namespace {

// A C0 or C1 control character, DEL, or a byte that is not UTF-8: printed, it is escaped or
// dropped, so a paste would not give the word back.
bool holdsControl(std::string_view word) {
    for (size_t i = 0; i < word.size();) {
        size_t len;
        const int32_t r = decodeRune(word, i, len);
        if (r < 0 || r < 0x20 || (r >= 0x7f && r <= 0x9f)) return true;
        i += len;
    }
    return false;
}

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

}  // namespace

std::string shellQuote(std::string_view word) {
    // "!" among them: an interactive bash expands x!! from its history, outside single quotes.
    static constexpr std::string_view special = " \t\"'$;&|<>*?(){}[]\\`!#~";
    bool plain = !word.empty();
    for (unsigned char c : word)
        if (c < 0x20 || c == 0x7f || special.find(static_cast<char>(c)) != std::string_view::npos) plain = false;
    if (plain) return std::string(word);
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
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
    return "\"" + std::string(text) + "${" + std::string(name) + "}\"";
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
