// Windows command-line quoting. Built on every system so its rules are tested everywhere.
#include "platform/process.hpp"

#include "platform/errors.hpp"
#include "platform/quote.hpp"

namespace zelk::platform {

namespace {

// The argument in double quotes as the C runtime reads it back: backslashes are literal unless a
// quote follows, where each is doubled (so before the closing quote too), and a quote inside is
// written `innerQuote`.
std::string inRuntimeQuotes(const std::string& arg, std::string_view innerQuote) {
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            slashes++;
            continue;
        }
        if (c == '"') {
            out.append(slashes * 2, '\\').append(innerQuote);
        } else {
            out.append(slashes, '\\').push_back(c);
        }
        slashes = 0;
    }
    out.append(slashes * 2, '\\');
    out.push_back('"');
    return out;
}

}  // namespace

std::string quoteWindowsArg(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    return inRuntimeQuotes(arg, "\\\"");
}

std::string windowsCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) {
        if (!line.empty()) line.push_back(' ');
        line += quoteWindowsArg(a);
    }
    return line;
}

namespace {

// Characters cmd.exe reads as plain text outside quotes; any other ASCII character, a control
// character or an empty argument puts the argument in quotes, where cmd.exe reads & | < > ^ ( )
// as text.
bool plainForBatch(unsigned char c) {
    if (c >= 0x80) return true;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return std::string_view("#$*+-./:?@\\_").find(static_cast<char>(c)) != std::string_view::npos;
}

// cmd.exe expands %NAME% inside quotes too, and there is no escape for it there; a line break
// ends the command and a NUL ends the line.
bool cannotPassToBatch(std::string_view text) {
    return text.find_first_of(std::string_view("%\r\n\0", 4)) != std::string_view::npos;
}

std::string batchArg(const std::string& arg) {
    bool quoted = arg.empty() || arg.back() == '\\';
    for (unsigned char c : arg)
        if (!plainForBatch(c)) quoted = true;
    if (!quoted) return arg;
    // In quotes a quote is doubled, which leaves cmd.exe inside the quotes and reads back as one
    // quote in the C runtime of the program the batch file hands its arguments to.
    return inRuntimeQuotes(arg, "\"\"");
}

}  // namespace

std::string batchCommandLine(const std::string& script, const std::vector<std::string>& args) {
    if (cannotPassToBatch(script) || script.find('"') != std::string::npos)
        throw Error("cmd.exe would read the % in the batch file's path as its own syntax; name the program the "
                    "batch file starts instead");
    for (const auto& a : args)
        if (cannotPassToBatch(a))
            throw Error("the argument " + quote(a) +
                        " cannot be passed to a batch file: cmd.exe would read its %, line break or NUL as its "
                        "own syntax; name the program the batch file starts instead");
    // /d: no AutoRun commands; /e:on /v:off: the same rules whatever the registry says (no !NAME!
    // expansion); /s /c: the first and the last quote of the rest are dropped, nothing else.
    std::string line = "cmd.exe /d /e:on /v:off /s /c \"\"" + script + "\"";
    for (const auto& a : args) line += " " + batchArg(a);
    line += "\"";
    return line;
}

}  // namespace zelk::platform
