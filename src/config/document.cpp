// The YAML form of the contexts file. Reading uses yaml-cpp and ignores unknown keys; writing
// goes through the program's YAML writer, keys in the file's own order.
#include <yaml-cpp/yaml.h>

#include <fmt/format.h>

#include "config/config.hpp"
#include "output/yaml_writer.hpp"
#include "util/errors.hpp"
#include "util/yaml_load.hpp"

namespace zelk::config {

namespace {

// Converts the contexts file between its YAML text and a `File`. Encoding walks the struct in a
// fixed key order and omits most unset values; decoding starts from defaults, so an omitted key
// reads back as unset. Decoding checks the shape of each known key and reports problems through
// `fail`, which adds the line number. The file's path is not part of the text in either direction.
void textUnlessEmpty(output::YAMLEmitter& e, const char* key, const std::string& value) {
    if (value.empty()) return;
    e.Key(key);
    e.Text(value);
}

// Errors name the line and the key, never the value: a value may be a token.
[[noreturn]] void fail(const YAML::Node& n, const std::string& what) {
    throw Error(fmt::format("line {}: {}", n.Mark().line + 1, what));
}

std::string text(const YAML::Node& n, const char* key) {
    // A key with nothing after it, such as `token:`, is null in YAML and reads as empty text.
    // Other scalars are returned as written, so an unquoted 0123 stays "0123".
    if (n.IsNull()) return "";
    if (!n.IsScalar()) fail(n, fmt::format("{} must be text", key));
    return n.Scalar();
}

Context decodeContext(const YAML::Node& n) {
    Context c;
    if (n.IsNull()) return c;
    if (!n.IsMap()) fail(n, "a context must be a mapping");
    for (const auto& kv : n) {
        // The fallback turns a key that is a list or mapping into empty text, which matches no
        // branch and is skipped instead of throwing.
        std::string key = kv.first.as<std::string>("");
        const YAML::Node& v = kv.second;
        if (key == "api_url") c.APIURL = text(v, "api_url");
        else if (key == "token") c.Token = text(v, "token");
        else if (key == "token_id") c.TokenID = text(v, "token_id");
        else if (key == "user") c.User = text(v, "user");
        else if (key == "token_expires_at") {
            std::string t = text(v, "token_expires_at");
            // An empty time leaves `TokenExpiresAt` unset, which `TokenExpired` treats as a token
            // without expiry.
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
    output::YAMLEmitter e(4);
    e.BeginMap();
    if (!f.CurrentContext.empty()) {
        e.Key("current_context");
        e.Text(f.CurrentContext);
    }
    if (!f.Contexts.empty()) {
        e.Key("contexts");
        e.BeginMap();
        for (const auto& [name, c] : f.Contexts) {
            e.Key(name);
            e.BeginMap();
            // The address is written even when empty, so a context always has at least this key.
            e.Key("api_url");
            e.Text(c.APIURL);
            textUnlessEmpty(e, "token", c.Token);
            textUnlessEmpty(e, "token_id", c.TokenID);
            if (c.TokenExpiresAt) {
                e.Key("token_expires_at");
                e.Plain(formatTimestamp(*c.TokenExpiresAt));  // a time, not a text
            }
            textUnlessEmpty(e, "user", c.User);
            e.EndMap();
        }
        e.EndMap();
    }
    // Written only when true; `false` is the default of `File`, so leaving the key out reads back
    // the same.
    if (f.UpdateCheck) {
        e.Key("update_check");
        e.Bool(true);
    }
    e.EndMap();
    return e.Finish();
}

// Fills `f` as it goes and leaves fields without a key untouched, so callers pass a fresh `File`.
// A throw can leave it half filled; `LoadFrom` lets the error out and so never returns such a
// value.
void Decode(const std::string& body, File& f) {
    YAML::Node root;
    try {
        root = util::loadYAML(body);
    } catch (const YAML::Exception& e) {
        // The parser's message carries the position and the problem, not the scalar text.
        throw Error(util::yamlErrorText(e));
    }
    // An empty document parses as null and leaves `f` as it was.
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
            // `decode` reports a bad value by returning false, so the error can name the key and
            // line without quoting the value.
            if (!v.IsScalar() || !YAML::convert<bool>::decode(v, b)) fail(v, "update_check must be true or false");
            f.UpdateCheck = b;
        }
    }
}

}  // namespace zelk::config
