// The writers of dotenv and CI step-output lines.
#include "cmd/dotenv/dotenv_line.hpp"

#include <fmt/format.h>

#include "util/errors.hpp"
#include "util/gotext.hpp"

namespace zelk::cmd {

namespace {

bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// Read alike bare: sh and zsh expand, split or end a command at none of these, and no dotenv
// reader starts a comment, a quote or a variable at one. Hex keys and versions stay as they are.
// Not "=" nor ":": zsh reads "=ls" at the start of a value or after a ":" as the path of the
// command ls (and fails at an unknown one, leaving the lines after it unread), and "~" after
// a ":" as a home folder.
bool bare(char c) {
    if (asciiLetter(c) || asciiDigit(c)) return true;
    switch (c) {
        case '_': case '-': case '.': case ',': case '/': case '@': case '%': case '+':
            return true;
        default:
            return false;
    }
}

// Inside double quotes sh expands "$" and "`", and "\" and "\"" escape or end the text; some
// dotenv readers expand "${" there too. "!" is history expansion in an interactive bash.
bool expandedInDoubleQuotes(char c) { return c == '$' || c == '`' || c == '"' || c == '\\' || c == '!'; }

// "$" followed by one of these is a variable or a command to a dotenv reader, in single quotes
// for some: "${NAME}", "$NAME" ("." counts as a name character to some) and "$(command)".
bool expandsAfterDollar(char c) {
    return c == '{' || c == '(' || c == '_' || c == '.' || asciiLetter(c) || asciiDigit(c);
}

std::string nameProblem(std::string_view name) {
    return fmt::format("the variable name {} is not one a dotenv file or sh takes (letters, digits and \"_\", "
                       "not starting with a digit); no line written",
                       util::quote(std::string(name)));
}

void checkName(std::string_view name) {
    if (!dotenvName(name)) throw Error(nameProblem(name));
}

}  // namespace

bool dotenvName(std::string_view name) {
    if (name.empty() || asciiDigit(name.front())) return false;
    for (char c : name)
        if (!asciiLetter(c) && !asciiDigit(c) && c != '_') return false;
    return true;
}

std::string dotenvLine(std::string_view name, std::string_view value) {
    checkName(name);
    auto refuse = [&](const char* why) {
        return Error(fmt::format("the value of {} {}, which no dotenv line carries as sh reads it; no line written",
                                 name, why));
    };
    bool plain = true, singleQuote = false, expands = false;
    for (size_t i = 0; i < value.size(); i++) {
        const char c = value[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') throw refuse("holds a line end");
        if ((u < 0x20 && c != '\t') || u == 0x7f) throw refuse("holds a control character");
        if (c == '\\') throw refuse("holds a backslash");
        if (c == '$' && i + 1 < value.size() && expandsAfterDollar(value[i + 1]))
            throw Error(fmt::format("the value of {} holds \"$\" before a name, \"{{\" or \"(\", which dotenv readers "
                                    "expand, some inside single quotes too; no line written",
                                    name));
        if (u < 0x80 && !bare(c)) plain = false;
        if (u >= 0x80) plain = false;  // a blank or quote of another script is no business of sh's
        if (c == '\'') singleQuote = true;
        if (expandedInDoubleQuotes(c)) expands = true;
    }
    std::string line(name);
    line += '=';
    if (plain) line += value;
    else if (!singleQuote) line += "'" + std::string(value) + "'";
    else if (!expands) line += "\"" + std::string(value) + "\"";
    else throw refuse("holds a single quote and a character double quotes expand");
    line += '\n';
    return line;
}

std::string stepOutputLine(std::string_view name, std::string_view value) {
    checkName(name);
    std::string line(name);
    line += '=';
    for (char c : value) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    return line;
}

}  // namespace zelk::cmd
