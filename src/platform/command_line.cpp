// Windows command-line quoting. Built on every system so its rules are tested everywhere.
#include "platform/process.hpp"

namespace zelk::platform {

std::string quoteWindowsArg(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            slashes++;
            continue;
        }
        // Backslashes are literal unless a quote follows: then each is doubled and the quote
        // escaped.
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out.push_back(c);
    }
    // The closing quote follows: the backslashes before it are doubled.
    out.append(slashes * 2, '\\');
    out.push_back('"');
    return out;
}

std::string windowsCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) {
        if (!line.empty()) line.push_back(' ');
        line += quoteWindowsArg(a);
    }
    return line;
}

}  // namespace zelk::platform
