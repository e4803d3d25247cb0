// Placeholders in manifest values ("{handler}", "{if:semver}...{end}") and the values the
// generated Dockerfile writes into its ENV line.
#include <array>
#include <cctype>

#include "dev/plugin.hpp"
#include "util/text.hpp"

namespace zelk::dev {

namespace {

// The order is free: nameAt also demands the closing brace, so no name can match as the start of a
// longer one. Case counts, which keeps "handler" and "Handler" apart.
constexpr std::array<std::string_view, 8> kNames = {"version", "image", "file", "handler",
                                                   "Handler", "mode",  "trigger", "semver"};

// The placeholder name that starts at text[pos], or empty.
std::string_view nameAt(std::string_view text, size_t pos) {
    for (auto n : kNames)
        if (text.substr(pos, n.size()) == n && pos + n.size() < text.size() && text[pos + n.size()] == '}') return n;
    return {};
}

// Moves i past a run of digits and tells whether there was at least one.
bool digits(std::string_view s, size_t& i) {
    size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) i++;
    return i > start;
}

}  // namespace

bool isVersionNumber(std::string_view v) {
    size_t i = 0;
    if (!digits(v, i) || i >= v.size() || v[i++] != '.' || !digits(v, i)) return false;
    if (i == v.size()) return true;
    if (v[i++] != '.' || !digits(v, i)) return false;
    return i == v.size();
}

std::string renderPlaceholders(const std::string& text, const std::map<std::string, std::string>& values) {
    // Works on a copy, since the lookups with [] below insert missing names and the derived values
    // are added to it. A "semver" or "Handler" the caller passes is kept.
    std::map<std::string, std::string> v = values;
    if (!v.count("semver")) v["semver"] = isVersionNumber(v["version"]) ? v["version"] : "";
    if (!v.count("Handler") && !v["handler"].empty()) {
        std::string h = v["handler"];
        // "handle" becomes "Handle"; only the first character changes.
        h[0] = util::asciiUpper(h[0]);
        v["Handler"] = h;
    }
    auto value = [&](std::string_view name) {
        auto it = v.find(std::string(name));
        return it == v.end() ? std::string() : it->second;
    };

    // Blocks first: "{if:NAME}" up to the next "{end}" keeps its body only when NAME has a value.
    std::string blocks;
    for (size_t i = 0; i < text.size();) {
        // A block with an unknown name or without "{end}" is copied as it stands. Blocks do not
        // nest, as the first "{end}" closes the block. With version "3.12",
        // "{if:semver}v{semver}{end}" leaves "v{semver}" here; with "latest" it leaves nothing.
        if (text.compare(i, 4, "{if:") == 0) {
            std::string_view name = nameAt(text, i + 4);
            if (!name.empty()) {
                size_t bodyStart = i + 4 + name.size() + 1;
                size_t end = text.find("{end}", bodyStart);
                if (end != std::string::npos) {
                    if (!value(name).empty()) blocks += text.substr(bodyStart, end - bodyStart);
                    i = end + 5;
                    continue;
                }
            }
        }
        blocks += text[i++];
    }

    std::string out;
    for (size_t i = 0; i < blocks.size();) {
        if (blocks[i] == '{') {
            std::string_view name = nameAt(blocks, i + 1);
            if (!name.empty()) {
                // The value goes straight to the output and is not scanned again, so braces inside
                // a value stay literal text.
                out += value(name);
                i += name.size() + 2;
                continue;
            }
        }
        out += blocks[i++];
    }
    return out;
}

// Returns plain values as they are and puts others in double quotes, with backslash, quote and
// dollar escaped so that docker does not expand them: a$b becomes "a\$b". An empty value becomes a
// pair of quotes.
std::string dockerfileEnvValue(const std::string& value) {
    bool bare = !value.empty();
    for (unsigned char c : value)
        if (!std::isalnum(c) && std::string_view("_./:,=@+-").find(static_cast<char>(c)) == std::string_view::npos) {
            bare = false;
            break;
        }
    if (bare) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"' || c == '$') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace zelk::dev
