// The YAML form of the contexts file. Reading uses yaml-cpp and ignores unknown keys; writing is
// our own so the key order, the indentation and the quoting are exactly ours.
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <string_view>

#include <fmt/format.h>

#include "config/config.hpp"
#include "util/errors.hpp"

namespace zelk::config {

namespace {

constexpr const char* kIndent = "    ";

// Words a plain scalar would read back as null or a boolean (YAML 1.1 and 1.2).
bool isReservedWord(std::string_view s) {
    std::string lower;
    for (char c : s) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const words[] = {"null", "true", "false", "yes", "no", "y", "n", "on", "off"};
    for (const char* w : words)
        if (lower == w) return true;
    return false;
}

bool isPlainChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    return std::string_view("_-./:@+=~%?& ").find(c) != std::string_view::npos;
}

// A text is written bare only when it cannot read back as anything but the same string: it
// starts with a letter, '_' or '/', holds only harmless characters, has no ": " and does not
// end in ':' or a blank, and is no null or boolean word. Numbers, dates and everything else
// get double quotes.
bool canBePlain(std::string_view s) {
    if (s.empty()) return false;
    char first = s.front();
    if (!(std::isalpha(static_cast<unsigned char>(first)) || first == '_' || first == '/')) return false;
    for (char c : s)
        if (!isPlainChar(c)) return false;
    if (s.back() == ':' || s.back() == ' ' || s.find(": ") != std::string_view::npos) return false;
    return !isReservedWord(s);
}

std::string scalar(std::string_view s) {
    if (canBePlain(s)) return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (u < 0x20 || u == 0x7f) out += fmt::format("\\x{:02x}", u);
                else out += c;
        }
    }
    return out + "\"";
}

void line(std::string& out, int depth, std::string_view key, const std::string& value) {
    for (int i = 0; i < depth; i++) out += kIndent;
    out += scalar(key);
    out += ":";
    if (!value.empty()) out += " " + value;
    out += "\n";
}

// Errors name the line and the key, never the value: a value may be a token.
[[noreturn]] void fail(const YAML::Node& n, const std::string& what) {
    throw Error(fmt::format("line {}: {}", n.Mark().line + 1, what));
}

std::string text(const YAML::Node& n, const char* key) {
    if (n.IsNull()) return "";
    if (!n.IsScalar()) fail(n, fmt::format("{} must be text", key));
    return n.Scalar();
}

Context decodeContext(const YAML::Node& n) {
    Context c;
    if (n.IsNull()) return c;
    if (!n.IsMap()) fail(n, "a context must be a mapping");
    for (const auto& kv : n) {
        std::string key = kv.first.as<std::string>("");
        const YAML::Node& v = kv.second;
        if (key == "api_url") c.APIURL = text(v, "api_url");
        else if (key == "token") c.Token = text(v, "token");
        else if (key == "token_id") c.TokenID = text(v, "token_id");
        else if (key == "user") c.User = text(v, "user");
        else if (key == "token_expires_at") {
            std::string t = text(v, "token_expires_at");
            if (t.empty()) continue;
            auto at = parseTimestamp(t);
            if (!at) fail(v, "token_expires_at must be an RFC 3339 time");
            c.TokenExpiresAt = at;
        }
    }
    return c;
}

}  // namespace

std::string Encode(const File& f) {
    std::string out;
    if (!f.CurrentContext.empty()) line(out, 0, "current_context", scalar(f.CurrentContext));
    if (!f.Contexts.empty()) {
        line(out, 0, "contexts", "");
        for (const auto& [name, c] : f.Contexts) {
            line(out, 1, name, "");
            line(out, 2, "api_url", scalar(c.APIURL));
            if (!c.Token.empty()) line(out, 2, "token", scalar(c.Token));
            if (!c.TokenID.empty()) line(out, 2, "token_id", scalar(c.TokenID));
            if (c.TokenExpiresAt) line(out, 2, "token_expires_at", formatTimestamp(*c.TokenExpiresAt));
            if (!c.User.empty()) line(out, 2, "user", scalar(c.User));
        }
    }
    if (f.UpdateCheck) line(out, 0, "update_check", "true");
    if (out.empty()) out = "{}\n";
    return out;
}

void Decode(const std::string& body, File& f) {
    YAML::Node root;
    try {
        root = YAML::Load(body);
    } catch (const YAML::Exception& e) {
        // The parser's message carries the position and the problem, not the scalar text.
        throw Error(e.what());
    }
    if (root.IsNull()) return;
    if (!root.IsMap()) fail(root, "the document must be a mapping");
    for (const auto& kv : root) {
        std::string key = kv.first.as<std::string>("");
        const YAML::Node& v = kv.second;
        if (key == "current_context") {
            f.CurrentContext = text(v, "current_context");
        } else if (key == "contexts") {
            if (v.IsNull()) continue;
            if (!v.IsMap()) fail(v, "contexts must be a mapping");
            for (const auto& entry : v) {
                if (!entry.first.IsScalar()) fail(entry.first, "a context name must be text");
                f.Contexts[entry.first.Scalar()] = decodeContext(entry.second);
            }
        } else if (key == "update_check") {
            if (v.IsNull()) continue;
            bool b = false;
            if (!v.IsScalar() || !YAML::convert<bool>::decode(v, b)) fail(v, "update_check must be true or false");
            f.UpdateCheck = b;
        }
    }
}

}  // namespace zelk::config
