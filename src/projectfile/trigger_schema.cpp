/*
 * Checks trigger settings against an embedded schema document. The text is decoded once into a
 * tree of nodes, and validate walks a node and a value side by side, collecting a message for each
 * problem instead of stopping at the first. Typing is loose: the helpers accept numbers and
 * booleans given as text, and the same helpers decide both whether a type fits and which limits
 * apply. unknownKeys is a separate walk, because validate says nothing about keys the schema
 * lacks. The cron and time-zone checks at the end serve the schema's format keyword.
 */
#include "projectfile/trigger_schema.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
#include <re2/re2.h>

#include "api/json_parse.hpp"
#include "projectfile/timezones.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"

namespace zelk::projectfile {

extern const char* const kTriggerSchemaDoc;

// ---- schema document ----

const JsonSchema* JsonSchema::property(const std::string& key) const {
    // A node without properties and a node that lacks this key both give null. The pointer leads
    // into the schema's own map, so it is valid only as long as the schema is.
    if (!Properties) return nullptr;
    auto it = Properties->find(key);
    return it == Properties->end() ? nullptr : &it->second;
}

const JsonSchema* TriggerSchemaDoc::type(const std::string& name) const {
    auto it = Types.find(name);
    return it == Types.end() ? nullptr : &it->second;
}

namespace {

// A missing key and an explicit null both mean no limit. A value that is not a number makes get
// throw, which decodeTriggerSchema turns into its own error.
std::optional<int64_t> optInt(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->get<int64_t>();
}

std::optional<double> optFloat(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->get<double>();
}

// Decodes one node and, through recursion, everything beneath it. Each keyword that is absent or
// null leaves its member at the default, which the validator takes as no constraint.
JsonSchema decodeNode(const nlohmann::json& j) {
    JsonSchema s;
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "schema node must be an object", &j);
    if (auto it = j.find("type"); it != j.end() && !it->is_null()) {
        // One type name or a list of them.
        if (it->is_string()) s.Type.push_back(it->get<std::string>());
        else s.Type = it->get<std::vector<std::string>>();
    }
    if (auto it = j.find("format"); it != j.end() && !it->is_null()) s.Format = it->get<std::string>();
    if (auto it = j.find("enum"); it != j.end() && !it->is_null())
        s.Enum = it->get<std::vector<std::string>>();
    if (auto it = j.find("pattern"); it != j.end() && !it->is_null()) s.Pattern = it->get<std::string>();
    if (auto it = j.find("allOf"); it != j.end() && !it->is_null())
        for (const auto& m : *it) s.AllOf.push_back(decodeNode(m));
    if (auto it = j.find("anyOf"); it != j.end() && !it->is_null())
        for (const auto& m : *it) s.AnyOf.push_back(decodeNode(m));
    if (auto it = j.find("not"); it != j.end() && !it->is_null())
        s.Not = std::make_shared<JsonSchema>(decodeNode(*it));
    s.MinLength = optInt(j, "minLength");
    s.MaxLength = optInt(j, "maxLength");
    s.Minimum = optFloat(j, "minimum");
    s.Maximum = optFloat(j, "maximum");
    s.MinItems = optInt(j, "minItems");
    s.MaxItems = optInt(j, "maxItems");
    if (auto it = j.find("required"); it != j.end() && !it->is_null())
        s.Required = it->get<std::vector<std::string>>();
    if (auto it = j.find("properties"); it != j.end() && !it->is_null()) {
        // Set even when the object is empty, since unknownKeys tells the two apart: an empty set
        // of properties makes each key unknown, while no properties at all means the keys are not
        // checked.
        s.Properties.emplace();
        for (auto p = it->begin(); p != it->end(); ++p) (*s.Properties)[p.key()] = decodeNode(p.value());
    }
    if (auto it = j.find("items"); it != j.end() && !it->is_null())
        s.Items = std::make_shared<JsonSchema>(decodeNode(*it));
    return s;
}

}  // namespace

// Any failure on the way, from the JSON reader or from a wrongly typed keyword, leaves as one
// Error with a common prefix, so callers have a single type to catch.
TriggerSchemaDoc decodeTriggerSchema(const std::string& text) {
    try {
        auto j = api::parseJSON<nlohmann::json>(text);
        TriggerSchemaDoc doc;
        if (auto it = j.find("version"); it != j.end() && !it->is_null()) doc.Version = it->get<int64_t>();
        if (auto it = j.find("entry"); it != j.end() && !it->is_null()) doc.Entry = decodeNode(*it);
        if (auto it = j.find("types"); it != j.end() && !it->is_null())
            for (auto p = it->begin(); p != it->end(); ++p) doc.Types[p.key()] = decodeNode(p.value());
        return doc;
    } catch (const std::exception& e) {  // the reader's errors and the decoder's
        throw Error(std::string("embedded trigger schema: ") + e.what());
    }
}

// The document is decoded on first use, and the returned reference stays valid because the result
// is static. Concurrent first calls wait for one decoding.
const TriggerSchemaDoc& triggerSchema() {
    static std::once_flag once;
    static std::optional<TriggerSchemaDoc> doc;
    static std::string err;
    std::call_once(once, [] {
        // The exception must not leave the lambda: call_once would then treat the call as not done
        // and decode again next time. The text is kept instead, and each call throws it afresh.
        try {
            doc = decodeTriggerSchema(kTriggerSchemaDoc);
        } catch (const std::exception& e) {
            err = e.what();
        }
    });
    if (!doc) throw Error(err);
    return *doc;
}

// ---- loose typing ----

namespace {

// Reads a number or a text that spells one: " -1.5e3 " gives -1500, while "12px", a blank text and
// the overflowing "1e999" give nothing. Integers are converted to double too, so very large ones
// may be rounded.
std::optional<double> number(const Value& v) {
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    std::string t = util::trimmed(v.get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    std::string_view s = t;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    // The sign is taken off by hand because from_chars does not accept a plus. It does accept a
    // minus, so without this test "--5" would be read as 5.
    if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
    std::string low = util::simpleLower(s);
    double d = 0;
    if (low == "inf" || low == "infinity") {
        d = INFINITY;
    } else if (low == "nan") {
        d = NAN;
    } else {
        auto res = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
        // Comparing the end pointer rejects text left over after a valid number.
        if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    }
    return neg ? -d : d;
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A float counts when it has no fraction, so 3.0 passes and 3.5 does not. For text only digits
// with an optional sign count: " +7 " passes, but "7.0" does not, although number() reads it.
bool isInteger(const Value& v) {
    if (v.is_number_integer()) return true;
    if (v.is_number_float()) {
        double d = v.get<double>();
        // trunc leaves infinity unchanged, so the comparison alone would accept it.
        return std::isfinite(d) && d == std::trunc(d);
    }
    if (!v.is_string()) return false;
    // ^\s*[+-]?\d+\s*$
    const auto& s = v.get_ref<const std::string&>();
    size_t i = 0, n = s.size();
    while (i < n && isAsciiSpace(s[i])) i++;
    if (i < n && (s[i] == '+' || s[i] == '-')) i++;
    size_t digits = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') i++;
    // Rejects a blank text and a lone sign.
    if (i == digits) return false;
    while (i < n && isAsciiSpace(s[i])) i++;
    return i == n;
}

bool isMapping(const Value& v) { return v.is_object(); }
bool isListOrMapping(const Value& v) { return v.is_array() || v.is_object(); }

}  // namespace

// Decides what counts as missing for a required key. 0 and false are real values and not empty,
// while a text of blanks is.
bool isEmptyValue(const Value& v) {
    if (v.is_null()) return true;
    if (v.is_object() || v.is_array()) return v.empty();
    if (v.is_string()) return util::isBlank(v.get_ref<const std::string&>());
    return false;
}

// Besides real booleans, only 0 and 1 are understood, as number or as text. The texts "true" and
// "false" give no result, and neither does 2.
std::optional<bool> looseBool(const Value& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "0") return false;
        if (s == "1") return true;
        return std::nullopt;
    }
    if (v.is_number()) {
        if (v.is_number_float()) {
            double d = v.get<double>();
            if (d == 0) return false;
            if (d == 1) return true;
            return std::nullopt;
        }
        if (v.is_number_unsigned()) {
            auto u = v.get<uint64_t>();
            if (u <= 1) return u == 1;
            return std::nullopt;
        }
        auto i = v.get<int64_t>();
        if (i == 0 || i == 1) return i == 1;
    }
    return std::nullopt;
}

// Gives the text that enum and pattern checks compare with. True becomes "1" and false the empty
// text; lists, mappings and null have no such text.
std::optional<std::string> looseString(const Value& v) {
    switch (v.type()) {
    case Value::value_t::string: return v.get<std::string>();
    case Value::value_t::boolean: return v.get<bool>() ? std::string("1") : std::string();
    case Value::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case Value::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case Value::value_t::number_float: return util::plainDecimal(v.get<double>());
    default: return std::nullopt;
    }
}

// ---- pattern cache ----

const re2::RE2* compiled(const std::string& pattern) {
    // Patterns are compiled once and shared by all threads under the lock. Entries are never
    // removed and each RE2 sits behind its own pointer, so the returned address stays valid while
    // the map grows.
    static std::mutex mu;
    static std::map<std::string, std::unique_ptr<re2::RE2>> cache;
    std::lock_guard<std::mutex> lock(mu);
    auto it = cache.find(pattern);
    if (it != cache.end()) return it->second.get();
    re2::RE2::Options opts;
    opts.set_log_errors(false);
    auto re = std::make_unique<re2::RE2>(pattern, opts);
    // A pattern that does not compile is stored as null, so it is not tried again. validate skips
    // the pattern check on null.
    if (!re->ok()) re.reset();
    return cache.emplace(pattern, std::move(re)).first->second.get();
}

// ---- validator ----

namespace {

bool hasType(const JsonSchema& n, const char* t) {
    return std::find(n.Type.begin(), n.Type.end(), t) != n.Type.end();
}

// The listed types are alternatives and one match is enough. There is no case for "null", because
// validate settles null values before it gets here. A mapping also passes as an array.
bool typeMatches(const JsonSchema& n, const Value& v) {
    for (const auto& t : n.Type) {
        if (t == "string" && v.is_string()) return true;
        if (t == "number" && number(v)) return true;
        if (t == "integer" && isInteger(v)) return true;
        if (t == "boolean" && looseBool(v)) return true;
        if (t == "object" && isMapping(v)) return true;
        if (t == "array" && isListOrMapping(v)) return true;
    }
    return false;
}

// Picks which family of limits applies, by the first listed type that fits. With number before
// string, the text "12" is measured as a number; with string first, by its length. Booleans and
// objects give an empty kind, which has no limits.
std::string valueKind(const JsonSchema& n, const Value& v) {
    for (const auto& t : n.Type) {
        if (t == "number" && number(v)) return t;
        if (t == "string" && v.is_string()) return t;
        if (t == "integer" && number(v)) return t;
        if (t == "array" && isListOrMapping(v)) return t;
    }
    return "";
}

// Gives the words that follow "must" in a message: number and string together become "be a number
// or a string". A type without a phrase, such as "null", is passed over.
std::string typeLabel(const JsonSchema& n) {
    std::vector<std::string> phrases;
    for (const auto& t : n.Type) {
        if (t == "number") phrases.push_back("a number");
        else if (t == "object") phrases.push_back("a mapping");
        else if (t == "string") phrases.push_back("a string");
        else if (t == "boolean") phrases.push_back("true or false");
        else if (t == "integer") phrases.push_back("a whole number");
        else if (t == "array") phrases.push_back("a list");
    }
    if (phrases.empty()) return "be set";
    return "be " + fmt::format("{}", fmt::join(phrases, " or "));
}

// Shortens the optional line break before the end anchor for display, so ^\d+\n?$ is shown as
// ^\d+$. The compiled pattern is not affected.
std::string shownPattern(const std::string& p) {
    std::string out;
    for (size_t i = 0; i < p.size();) {
        if (p.compare(i, 4, "\\n?$") == 0) {
            out += '$';
            i += 4;
        } else {
            out += p[i++];
        }
    }
    return out;
}

std::string charsLabel(int64_t n) { return n == 1 ? "1 character" : fmt::format("{} characters", n); }
std::string entriesLabel(int64_t n) { return n == 1 ? "one entry" : fmt::format("{} entries", n); }

std::string joinPath(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

// Both limits are inclusive. When both are set the message names both, whichever was broken: 9
// against 1 and 5 reads "must be between 1 and 5".
void bounds(const JsonSchema& n, const std::string& path, double x, std::vector<std::string>& out) {
    if (n.Minimum && n.Maximum && (x < *n.Minimum || x > *n.Maximum))
        out.push_back(fmt::format("{} must be between {} and {}", path, util::plainDecimal(*n.Minimum),
                                  util::plainDecimal(*n.Maximum)));
    else if (n.Minimum && x < *n.Minimum)
        out.push_back(fmt::format("{} must be at least {}", path, util::plainDecimal(*n.Minimum)));
    else if (n.Maximum && x > *n.Maximum)
        out.push_back(fmt::format("{} must be at most {}", path, util::plainDecimal(*n.Maximum)));
}

}  // namespace

// Returns the problems in the order found, or an empty list when the value fits; a null node sets
// no constraints. Nested values are handled by recursion with a longer path, and their messages
// are appended to the same list.
std::vector<std::string> validate(const JsonSchema* node, const std::string& path,
                                  const Value& value) {
    std::vector<std::string> out;
    if (!node) return out;
    const JsonSchema& n = *node;
    if (value.is_null()) {
        // Null is accepted if the node names no type or lists "null". Either way the checks below
        // are skipped, as they need an actual value.
        if (!n.Type.empty() && !hasType(n, "null")) out.push_back(path + " must " + typeLabel(n));
        return out;
    }
    if (!n.Type.empty() && !typeMatches(n, value)) {
        out.push_back(path + " must " + typeLabel(n));
        // Stopping here leaves one message for a wrong type instead of several that follow from
        // it.
        return out;
    }
    std::string kind = valueKind(n, value);
    if (kind == "number" || kind == "integer") {
        // Dereferencing is sound because valueKind returns these two kinds only when number() gave
        // a result.
        bounds(n, path, *number(value), out);
    } else if (kind == "string") {
        // Length is counted in characters, not bytes, so an accented letter in UTF-8 counts once.
        auto count = static_cast<int64_t>(util::runeCount(value.get_ref<const std::string&>()));
        // Equal limits get their own wording: with both at 3, a text of 5 characters "must be 3
        // characters long".
        if (n.MinLength && n.MaxLength && *n.MinLength == *n.MaxLength) {
            if (count != *n.MinLength)
                out.push_back(fmt::format("{} must be {} characters long", path, *n.MinLength));
        } else if (n.MinLength && count < *n.MinLength) {
            out.push_back(fmt::format("{} must be at least {} long", path, charsLabel(*n.MinLength)));
        } else if (n.MaxLength && count > *n.MaxLength) {
            out.push_back(fmt::format("{} must be at most {} long", path, charsLabel(*n.MaxLength)));
        }
    } else if (kind == "array") {
        auto count = static_cast<int64_t>(value.size());
        if (n.MinItems && n.MaxItems && (count < *n.MinItems || count > *n.MaxItems))
            out.push_back(fmt::format("{} must list between {} and {} entries", path, *n.MinItems,
                                      *n.MaxItems));
        else if (n.MinItems && count < *n.MinItems)
            out.push_back(fmt::format("{} must list at least {}", path, entriesLabel(*n.MinItems)));
        else if (n.MaxItems && count > *n.MaxItems)
            out.push_back(fmt::format("{} must list at most {}", path, entriesLabel(*n.MaxItems)));
    }
    if (!n.Enum.empty()) {
        // The comparison is on text, so the number 5 matches the entry "5". A list or mapping has
        // no text form and fails.
        auto s = looseString(value);
        if (!s || std::find(n.Enum.begin(), n.Enum.end(), *s) == n.Enum.end())
            out.push_back(fmt::format("{} must be one of {}", path, fmt::join(n.Enum, ", ")));
    }
    if (!n.Pattern.empty()) {
        if (const re2::RE2* re = compiled(n.Pattern)) {
            std::optional<std::string> s;
            // Booleans are left out although looseString could convert them, so a boolean fails
            // any pattern, as a list does.
            if (value.is_string() || value.is_number()) s = looseString(value);
            // PartialMatch looks for the pattern anywhere in the text, so a pattern that must
            // cover all of it needs its own anchors.
            if (!s || !re2::RE2::PartialMatch(*s, *re))
                out.push_back(fmt::format("{} must match {}", path, shownPattern(n.Pattern)));
        }
    }
    for (const auto& m : n.AllOf) {
        auto more = validate(&m, path, value);
        out.insert(out.end(), more.begin(), more.end());
    }
    // Here a fitting value is the problem, so matches only decides and describe supplies the
    // wording.
    if (n.Not && matches(n.Not.get(), value))
        out.push_back(fmt::format("{} must not match {}", path, describe(n.Not.get())));
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (n.Format == "cron" && !validCron(s))
            out.push_back(path +
                          " must be a cron expression with five fields (minute hour day-of-month "
                          "month day-of-week), e.g. \"*/5 * * * *\", or @hourly, @daily, @weekly, "
                          "@monthly, @yearly");
        else if (n.Format == "timezone" && !validTimeZone(s))
            out.push_back(fmt::format(
                "{} must be a time zone of the IANA database, e.g. Europe/Berlin or UTC (got {})",
                path, util::quote(s)));
    }
    if (value.is_object()) {
        // Keys reported as missing are remembered so that the properties loop passes over them.
        // Otherwise an empty name with a minimum length would be reported twice.
        std::vector<std::string> missing;
        for (const auto& key : n.Required) {
            auto it = value.find(key);
            if (it == value.end() || isEmptyValue(*it)) {
                out.push_back(joinPath(path, key) + " is required");
                missing.push_back(key);
            }
        }
        if (n.Properties) {
            for (const auto& [key, child] : *n.Properties) {  // std::map: sorted
                auto it = value.find(key);
                // An absent optional key is no problem; absent required ones were reported above.
                if (it == value.end()) continue;
                if (std::find(missing.begin(), missing.end(), key) != missing.end()) continue;
                auto more = validate(&child, joinPath(path, key), *it);
                out.insert(out.end(), more.begin(), more.end());
            }
        }
    }
    if (n.Items) {
        // The items schema also applies to the values of a mapping, since a mapping passes as an
        // array. Their path ends in the key, as in steps.a, where a list gives steps[0].
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it) {  // sorted keys
                auto more = validate(n.Items.get(), joinPath(path, it.key()), it.value());
                out.insert(out.end(), more.begin(), more.end());
            }
        } else if (value.is_array()) {
            for (size_t i = 0; i < value.size(); i++) {
                auto more = validate(n.Items.get(), fmt::format("{}[{}]", path, i), value[i]);
                out.insert(out.end(), more.begin(), more.end());
            }
        }
    }
    return out;
}

// Alternatives, when present, decide alone: the first that fits is enough, and the node's other
// keywords are not consulted. Otherwise a value matches when validate finds nothing, and the path
// is empty because the messages are thrown away.
bool matches(const JsonSchema* node, const Value& value) {
    if (node && !node->AnyOf.empty()) {
        for (const auto& m : node->AnyOf)
            if (matches(&m, value)) return true;
        return false;
    }
    return validate(node, "", value).empty();
}

// A pattern takes precedence over alternatives, whose descriptions are joined with "or". A node
// with neither gives an empty text.
std::string describe(const JsonSchema* node) {
    if (!node) return "";
    if (!node->Pattern.empty()) return shownPattern(node->Pattern);
    std::vector<std::string> parts;
    for (const auto& m : node->AnyOf) parts.push_back(describe(&m));
    return fmt::format("{}", fmt::join(parts, " or "));
}

// Lists the keys the schema does not name, as dotted paths. The prefix is put in front as it is,
// so it must be empty or end in a dot: an unknown b inside a known a is reported as "a.b".
std::vector<std::string> unknownKeys(const JsonSchema* node, const std::string& prefix,
                                     const Value& mapping) {
    std::vector<std::string> out;
    if (!node || !node->Properties || !mapping.is_object()) return out;
    for (auto it = mapping.begin(); it != mapping.end(); ++it) {  // sorted keys
        const JsonSchema* child = node->property(it.key());
        if (!child) {
            // Nothing beneath an unknown key is listed. A known key without properties of its own
            // is not entered either, so its content is free.
            out.push_back(prefix + it.key());
        } else if (it.value().is_object() && child->Properties) {
            auto more = unknownKeys(child, prefix + it.key() + ".", it.value());
            out.insert(out.end(), more.begin(), more.end());
        }
    }
    return out;
}

// ---- cron ----

namespace {

// The values are the positions of the fields in the expression and also index the limit tables in
// cronValue, so the order must not change.
enum CronField { Minute, Hour, DayOfMonth, Month, DayOfWeek };

// On failure out keeps its former value.
bool wholeNumber(std::string_view s, int64_t& out) {
    // Decimal with an optional sign, as strconv.Atoi reads it.
    const std::optional<int64_t> n = util::decimalInteger<int64_t>(s, true);
    if (n) out = *n;
    return n.has_value();
}

// Accepts a single number within the field's limits or, for month and weekday, a three-letter name
// in either case. Weekdays run from 0 to 7, as both ends stand for Sunday.
bool cronValue(std::string_view v, CronField f) {
    static const int64_t lo[] = {0, 0, 1, 1, 0};
    static const int64_t hi[] = {59, 23, 31, 12, 7};
    int64_t n = 0;
    // A number is settled here, so 60 minutes fails without trying the names.
    if (wholeNumber(v, n)) return n >= lo[f] && n <= hi[f];
    std::string up = util::asciiUpper(v);
    if (f == Month) {
        static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
        for (auto m : months)
            if (up == m) return true;
    } else if (f == DayOfWeek) {
        static const char* days[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
        for (auto d : days)
            if (up == d) return true;
    }
    return false;
}

// Takes one element between commas: a wildcard, a value or a range, each with an optional step.
// For "10-20/2" the step 2 is checked and cut off, then 10 and 20 are checked as values.
bool cronPart(std::string_view part, CronField f) {
    if (auto slash = part.find('/'); slash != std::string_view::npos) {
        int64_t step = 0;
        // Only the first slash splits, so in "1/2/3" the step would be "2/3", which is not a
        // number.
        if (!wholeNumber(part.substr(slash + 1), step) || step < 0) return false;
        part = part.substr(0, slash);
    }
    if (part == "*" || part == "?") return true;
    auto dash = part.find('-');
    if (dash == std::string_view::npos) return cronValue(part, f);
    // A leading minus leaves an empty left side, which cronValue refuses, so negative values do
    // not pass.
    return cronValue(part.substr(0, dash), f) && cronValue(part.substr(dash + 1), f);
}

}  // namespace

bool validCron(const std::string& expr) {
    std::string t = util::trimmed(expr);
    static const char* macros[] = {"@yearly", "@annually", "@monthly", "@weekly",
                                   "@daily",  "@midnight", "@hourly"};
    // Macros are compared in lower case, so "@Daily" is accepted.
    std::string low = util::simpleLower(t);
    for (auto m : macros)
        if (low == m) return true;
    auto fs = fields(t);
    if (fs.size() != 5) return false;
    for (int i = 0; i < 5; i++) {
        const std::string& field = fs[i];
        for (char c : field) {
            bool ok = (c >= '0' && c <= '9') || c == '*' || c == '?' || c == '/' || c == ',' || c == '-';
            // Letters are allowed from the month field on, the only fields with names; which names
            // are valid is left to cronValue.
            if (!ok && i >= Month) ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!ok) return false;
        }
        // No weekday name contains an L, so no valid name is lost. The test is limited to this
        // field because JUL needs the letter.
        if (i == DayOfWeek && field.find_first_of("lL") != std::string::npos) return false;
        size_t start = 0;
        while (true) {
            size_t comma = field.find(',', start);
            std::string_view el(field.data() + start,
                                (comma == std::string::npos ? field.size() : comma) - start);
            // An empty element comes from a leading, trailing or doubled comma, as in "1,,2", and
            // makes the expression invalid.
            if (el.empty() || !cronPart(el, static_cast<CronField>(i))) return false;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return true;
}

// ---- time zones ----

bool validTimeZone(const std::string& name) {
    // Surrounding white space is refused rather than trimmed, so an accepted name can be used
    // exactly as written.
    if (name.empty() || name == "Local" || util::trimSpace(name) != name) return false;
    const char* const* begin = kTimeZoneNames;
    const char* const* end = kTimeZoneNames + kTimeZoneCount;
    // The binary search relies on the table being in the byte order that strcmp uses; another
    // order would make it miss names.
    auto it = std::lower_bound(begin, end, name,
                               [](const char* a, const std::string& b) { return std::strcmp(a, b.c_str()) < 0; });
    // lower_bound returns the first name not below the wanted one, which may be a different name,
    // so equality is still tested. Case matters: "europe/berlin" is not found.
    return it != end && name == *it;
}

}  // namespace zelk::projectfile
