// The writers of dotenv and CI step-output lines.
#include "cmd/dotenv/dotenv_line.hpp"

#include <fmt/format.h>

#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// Read alike bare: sh expands, splits or ends a command at none of these, and no dotenv reader
// starts a comment, a quote or a variable at one. Base64 and hex keys, versions and plain URLs
// stay as they are.
bool bare(char c) {
    if (asciiLetter(c) || asciiDigit(c)) return true;
    switch (c) {
        case '_': case '-': case '.': case ',': case '/': case ':': case '@': case '%': case '+': case '=':
            return true;
        default:
            return false;
    }
}

// Inside double quotes sh expands "$" and "`", and "\" and "\"" escape or end the text; some
// dotenv readers expand "${" there too. "!" is history expansion in an interactive bash.
bool expandedInDoubleQuotes(char c) { return c == '$' || c == '`' || c == '"' || c == '\\' || c == '!'; }

// A variable a shell, the dynamic loader or a language runtime acts on by itself once it is set:
// a line naming one runs or loads code, or changes which program a command runs, however its
// value is quoted. Each with why. Names compare without letter case: zsh ties "path", "cdpath",
// "fpath", "mailpath" and "prompt" to their capitals, and Windows reads names without case. An
// exported bash function (BASH_FUNC_name%%) needs a "%", which no dotenv name holds.
struct ActedOnName {
    std::string_view name;
    bool prefix;  // every name starting with it
    std::string_view why;
};
constexpr ActedOnName kActedOn[] = {
    // Shells.
    {"PROMPT_COMMAND", false, "bash runs it before each prompt"},
    {"PS0", false, "bash expands it, commands included, before each command it runs"},
    {"PS1", false, "an interactive shell expands it, commands included, at each prompt"},
    {"PS2", false, "an interactive shell expands it, commands included, for each continued line"},
    {"PS3", false, "bash expands it, commands included, as the prompt of select"},
    {"PS4", false, "a shell expands it, commands included, before each line it traces"},
    {"PROMPT", false, "zsh's PS1, whose commands run at each prompt under prompt_subst"},
    {"PROMPT2", false, "zsh's PS2, whose commands run under prompt_subst"},
    {"PROMPT3", false, "zsh's PS3, whose commands run under prompt_subst"},
    {"PROMPT4", false, "zsh's PS4, whose commands run under prompt_subst"},
    {"RPROMPT", false, "zsh's right prompt, whose commands run under prompt_subst"},
    {"RPS1", false, "zsh's right prompt, whose commands run under prompt_subst"},
    {"RPROMPT2", false, "zsh's right prompt of a continued line, whose commands run under prompt_subst"},
    {"RPS2", false, "zsh's right prompt of a continued line, whose commands run under prompt_subst"},
    {"ENV", false, "an interactive sh expands it, commands included, and runs the file it names"},
    {"BASH_ENV", false, "every bash script started later expands it, commands included, and runs the file it names"},
    {"ZDOTDIR", false, "zsh runs its start-up files from that folder"},
    {"HOME", false, "a new shell runs its start-up files from that folder, and ~ and cd go there"},
    {"SHELLOPTS", false, "bash turns on the options it names, xtrace printing every command with its values"},
    {"BASHOPTS", false, "bash turns on the shopt options it names"},
    {"IFS", false, "it changes where a shell splits words, so a script's commands become others"},
    {"CDPATH", false, "cd goes to a folder under it in place of the one a script names"},
    {"PATH", false, "it decides which program a command name runs"},
    {"EXECIGNORE", false, "bash passes over the programs it matches and runs another of the same name"},
    {"FPATH", false, "zsh and ksh load functions from the folders it names"},
    {"GLOBIGNORE", false, "it changes what bash's patterns match, dot files included"},
    {"HISTFILE", false, "bash writes its history over the file it names when it ends"},
    {"MAILPATH", false, "an interactive shell watches the files it names and bash expands their messages, "
                        "commands included"},
    // bash evaluates these as arithmetic when they are set, and a command in an array subscript runs.
    {"OPTIND", false, "bash evaluates it as arithmetic, and a command in an array subscript runs"},
    {"RANDOM", false, "bash evaluates it as arithmetic, and a command in an array subscript runs"},
    {"SRANDOM", false, "bash evaluates it as arithmetic, and a command in an array subscript runs"},
    {"HISTCMD", false, "bash evaluates it as arithmetic, and a command in an array subscript runs"},
    {"MAILCHECK", false, "an interactive bash evaluates it as arithmetic, and a command in an array subscript runs"},
    // The dynamic loader and the C library.
    {"LD_", true, "the dynamic loader takes every LD_ variable; LD_PRELOAD and LD_AUDIT load code into each "
                  "program"},
    {"DYLD_", true, "the macOS dynamic loader takes every DYLD_ variable; DYLD_INSERT_LIBRARIES loads code into "
                    "each program"},
    {"GCONV_PATH", false, "the C library loads character set converters from the folders it names"},
    {"COMSPEC", false, "the Windows C library runs it as the shell of every system() call"},
    // Language runtimes: options that load or run code, and the folders code is loaded from.
    {"PERL5OPT", false, "perl takes it as options: -M loads a module"},
    {"PERL5LIB", false, "perl loads modules from the folders it names first"},
    {"PERLLIB", false, "perl loads modules from the folders it names first"},
    {"PERL5DB", false, "perl -d runs it as code"},
    {"PYTHONSTARTUP", false, "an interactive python runs the file it names"},
    {"PYTHONPATH", false, "python loads modules from the folders it names first"},
    {"PYTHONHOME", false, "python loads its standard library from that folder"},
    {"PYTHONWARNINGS", false, "python imports the module a warning filter in it names"},
    {"NODE_OPTIONS", false, "node takes it as options: --require loads a module"},
    {"NODE_PATH", false, "node loads modules from the folders it names"},
    {"RUBYOPT", false, "ruby takes it as options: -r loads a library"},
    {"RUBYLIB", false, "ruby loads libraries from the folders it names first"},
    {"JAVA_TOOL_OPTIONS", false, "the JVM takes it as options: -javaagent loads code"},
    {"JDK_JAVA_OPTIONS", false, "the java launcher takes it as options: -javaagent loads code"},
    {"_JAVA_OPTIONS", false, "the JVM takes it as options: -javaagent loads code"},
    {"CLASSPATH", false, "the JVM loads classes from the places it names"},
    {"LUA_INIT", true, "lua runs it, or LUA_INIT_5_4 and the like, as code at start"},
    {"LUA_PATH", true, "lua loads modules from the places it names"},
    {"LUA_CPATH", true, "lua loads native modules from the places it names"},
    {"ERL_AFLAGS", false, "erl takes it as options: -eval runs code"},
    {"ERL_FLAGS", false, "erl takes it as options: -eval runs code"},
    {"ERL_ZFLAGS", false, "erl takes it as options: -eval runs code"},
    {"GOFLAGS", false, "the go command takes it as flags: -toolexec runs a program"},
};

// Why the named variable is one that is acted on by itself, or empty.
std::string_view actedOn(std::string_view name) {
    const std::string upper = util::asciiUpper(name);
    for (const auto& a : kActedOn)
        if (a.prefix ? upper.starts_with(a.name) : upper == a.name) return a.why;
    return {};
}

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
    if (auto why = actedOn(name); !why.empty())
        throw Error(fmt::format("the variable {} is one that a shell, the dynamic loader or a language runtime acts "
                                "on by itself ({}); no line written",
                                name, why));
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
