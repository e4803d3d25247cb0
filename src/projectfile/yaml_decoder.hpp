// The strict reader behind the project file and other YAML inputs the user writes: a walk over
// the YAML node tree that refuses unknown keys, duplicate keys and values of the wrong kind,
// naming the line they stand on. Include only where a YAML input is decoded.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "projectfile/text.hpp"
#include "projectfile/yaml_scalar.hpp"
#include "util/gotext.hpp"
#include "util/words.hpp"
#include "util/yaml_load.hpp"

namespace zelk::projectfile::strict {

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Deep enough for any real file, shallow enough for the stack (aliases can even loop).
constexpr int kMaxDepth = 500;

inline int lineOf(const YAML::Node& n) {
    auto m = n.Mark();
    return m.is_null() ? 1 : m.line + 1;
}

inline std::string shortQuote(const std::string& s) {
    if (s.size() <= 60) return util::quote(s);
    return util::quote(s.substr(0, 57) + "...");
}

inline std::string describeNode(const YAML::Node& n) {
    switch (n.Type()) {
    case YAML::NodeType::Sequence: return "a list";
    case YAML::NodeType::Map: return "a mapping";
    case YAML::NodeType::Null: return "null";
    default: return shortQuote(n.Scalar());
    }
}


class Decoder {
public:
    explicit Decoder(size_t inputSize) : budget_(inputSize + 10000) {}

    [[noreturn]] void fail(const YAML::Node& n, const std::string& msg) {
        throw DecodeError(fmt::format("line {}: {}", lineOf(n), msg));
    }
    [[noreturn]] void wrongKind(const YAML::Node& n, const std::string& what, const char* want) {
        fail(n, fmt::format("{} must be {} (got {})", what, want, describeNode(n)));
    }

    // Counts every node visited, so aliases cannot blow a small text up into a huge tree.
    void visit(const YAML::Node& n) {
        if (budget_ == 0) fail(n, "the document expands too many aliases");
        budget_--;
    }

    struct Depth {
        Decoder& d;
        Depth(Decoder& dec, const YAML::Node& n) : d(dec) {
            if (++d.depth_ > kMaxDepth) d.fail(n, fmt::format("nested deeper than {} levels", kMaxDepth));
        }
        ~Depth() { d.depth_--; }
    };

    std::string text(const YAML::Node& n, const std::string& what) {
        visit(n);
        if (n.IsNull()) return "";
        if (!n.IsScalar()) wrongKind(n, what, "a text");
        return n.Scalar();
    }

    std::optional<int64_t> optInteger(const YAML::Node& n, const std::string& what) {
        visit(n);
        if (n.IsNull()) return std::nullopt;
        if (n.IsScalar()) {
            auto s = resolveScalar(n.Scalar(), n.Tag());
            if (s.is_number_integer()) return s.get<int64_t>();
            if (s.is_number_float()) {
                double d = s.get<double>();
                if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
                    return static_cast<int64_t>(d);
            }
        }
        wrongKind(n, what, "a whole number");
    }
    int64_t integer(const YAML::Node& n, const std::string& what) {
        return optInteger(n, what).value_or(0);
    }

    std::optional<double> optNumber(const YAML::Node& n, const std::string& what) {
        visit(n);
        if (n.IsNull()) return std::nullopt;
        if (n.IsScalar()) {
            auto s = resolveScalar(n.Scalar(), n.Tag());
            if (s.is_number()) return s.get<double>();
        }
        wrongKind(n, what, "a number");
    }

    std::optional<bool> optBoolean(const YAML::Node& n, const std::string& what) {
        visit(n);
        if (n.IsNull()) return std::nullopt;
        if (n.IsScalar()) {
            auto s = resolveScalar(n.Scalar(), n.Tag());
            if (s.is_boolean()) return s.get<bool>();
            // The older YAML spellings, for plain scalars only.
            if (n.Tag() == "?") {
                static const std::set<std::string> yes = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
                static const std::set<std::string> no = {"n", "N", "no", "No", "NO", "off", "Off", "OFF"};
                if (yes.count(n.Scalar())) return true;
                if (no.count(n.Scalar())) return false;
            }
        }
        wrongKind(n, what, "true or false");
    }

    std::vector<std::string> texts(const YAML::Node& n, const std::string& what) {
        visit(n);
        std::vector<std::string> out;
        if (n.IsNull()) return out;
        if (!n.IsSequence()) wrongKind(n, what, "a list of texts");
        for (size_t i = 0; i < n.size(); i++) out.push_back(text(n[i], fmt::format("{}[{}]", what, i)));
        return out;
    }

    std::optional<std::vector<int64_t>> optIntegers(const YAML::Node& n, const std::string& what) {
        visit(n);
        if (n.IsNull()) return std::nullopt;
        if (!n.IsSequence()) wrongKind(n, what, "a list of whole numbers");
        std::vector<int64_t> out;
        for (size_t i = 0; i < n.size(); i++) out.push_back(integer(n[i], fmt::format("{}[{}]", what, i)));
        return out;
    }

    std::map<std::string, std::string> textMap(const YAML::Node& n, const std::string& what) {
        std::map<std::string, std::string> out;
        mapping(n, what, {}, [&](const std::string& key, const YAML::Node& v) {
            out[key] = text(v, what + "." + key);
        });
        return out;
    }

    // Visits each key of a mapping. Keys must be texts, appear once and, when `allowed` is not
    // empty, be one of `allowed`.
    template <class F>
    void mapping(const YAML::Node& n, const std::string& what, const std::vector<std::string>& allowed, F&& f,
                 bool mustBeMapping = false) {
        visit(n);
        Depth guard(*this, n);
        if (n.IsNull() && !mustBeMapping) return;
        if (!n.IsMap()) {
            if (allowed.empty()) wrongKind(n, what, "a mapping");
            fail(n, fmt::format("{} must be a mapping of {}", what, util::join(allowed, ", ")));
        }
        std::map<std::string, int> seen;
        for (const auto& kv : n) {
            const YAML::Node& k = kv.first;
            if (!k.IsScalar() && !k.IsNull()) fail(k, fmt::format("{}: keys must be texts", what));
            std::string key = k.IsNull() ? "" : k.Scalar();
            if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), key) == allowed.end())
                fail(k, fmt::format("field {} not found in {} ({})", key, what, util::join(allowed, ", ")));
            auto [pos, fresh] = seen.emplace(key, lineOf(k));
            if (!fresh)
                fail(k, fmt::format("mapping key {} already defined at line {}", util::quote(key), pos->second));
            f(key, kv.second);
        }
    }

    // Any value, as the trigger configuration keeps it. Mapping keys become their text form.
    Value any(const YAML::Node& n) {
        visit(n);
        Depth guard(*this, n);
        switch (n.Type()) {
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined: return nullptr;
        case YAML::NodeType::Scalar: return resolveScalar(n.Scalar(), n.Tag());
        case YAML::NodeType::Sequence: {
            Value out = Value::array();
            for (size_t i = 0; i < n.size(); i++) out.push_back(any(n[i]));
            return out;
        }
        case YAML::NodeType::Map: {
            Value out = Value::object();
            std::map<std::string, int> seen;
            for (const auto& kv : n) {
                std::string key = valueText(any(kv.first));
                auto [pos, fresh] = seen.emplace(key, lineOf(kv.first));
                if (!fresh)
                    fail(kv.first,
                         fmt::format("mapping key {} already defined at line {}", util::quote(key), pos->second));
                out[key] = any(kv.second);
            }
            return out;
        }
        }
        return nullptr;
    }

private:
    size_t budget_;
    int depth_ = 0;
};

using util::yamlErrorText;

// The first YAML document of data (util::loadYAML: UTF-8 text, escapes as their characters). An
// empty text (or one of comments only) and a syntax error are DecodeErrors, the latter as
// "yaml: line L, column C: <reason>".
inline YAML::Node firstDocument(const std::string& data) {
    YAML::Node root;
    try {
        root = util::loadYAML(data);
    } catch (const YAML::Exception& e) {
        throw DecodeError(yamlErrorText(e));
    }
    // No document at all (an empty text, or only comments): the reader's end of input.
    if (root.Mark().is_null()) throw DecodeError("no YAML document (the file is empty)");
    return root;
}

}  // namespace zelk::projectfile::strict
