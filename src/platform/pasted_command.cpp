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

// ASCII characters cmd.exe and PowerShell both read as plain text in a word.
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

}  // namespace

std::string shellQuote(std::string_view word) {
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
    return paste(words, [](const std::string& word, std::string& out) {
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
    });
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
