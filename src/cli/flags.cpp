// Flag values: parsing and printing each kind in the conventional text forms, and flag sets.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cli/parser.hpp"
#include "util/errors.hpp"
#include "util/numtext.hpp"

namespace zelk::cli {

namespace {

// Converts flag values between text and typed variables, and keeps sets of flags in order.
// Flag::Set picks a parser by kind, writes the result through the flag's untyped target pointer
// and marks the flag as changed; ValueString reads back through the same pointer. The definers of
// FlagSet go through define, then store the default in the variable and its text in defValue. The
// bound variable is not owned, so it must live as long as the flag is used. Bad input is reported
// by throwing Error.
[[noreturn]] void syntaxError(const char* fn, const std::string& s) {
    throw Error(fmt::format("strconv.{}: parsing {}: invalid syntax", fn, util::quote(s)));
}

[[noreturn]] void rangeError(const char* fn, const std::string& s) {
    throw Error(fmt::format("strconv.{}: parsing {}: value out of range", fn, util::quote(s)));
}

bool parseBool(const std::string& s) {
    if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True")
        return true;
    if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
        return false;
    syntaxError("ParseBool", s);
}

// Returns 99 for anything that is no digit or letter. This is above every base parseInt uses, so
// its one test d >= base refuses such characters as well as digits too large for the base.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Integers with an optional sign and base prefix (0x, 0o, 0b, leading 0 for octal);
// underscores may separate digits.
int64_t parseInt(const std::string& text, int64_t min, int64_t max) {
    std::string_view s = text;
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    bool prefixed = false;
    // The prefix rule needs two characters, so a plain 0 stays decimal. Or-ing with 0x20 folds 0X,
    // 0O and 0B to lower case. Any other second character means octal: 010 gives 8, and 08 is
    // refused.
    if (s.size() >= 2 && s[0] == '0') {
        char p = static_cast<char>(s[1] | 0x20);
        base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 8;
        s.remove_prefix(p == 'x' || p == 'o' || p == 'b' ? 2 : 1);
        prefixed = true;
    }
    if (s.empty()) syntaxError("ParseInt", text);
    uint64_t acc = 0;
    // lastDigit starts true after a prefix, so 0x_ff is accepted while _5 is not. An underscore
    // may not end the text or follow another one.
    bool overflow = false, lastDigit = prefixed;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '_') {
            if (!lastDigit || i + 1 == s.size()) syntaxError("ParseInt", text);
            lastDigit = false;
            continue;
        }
        int d = digitValue(s[i]);
        if (d >= base) syntaxError("ParseInt", text);
        lastDigit = true;
        // Tested before the multiplication, since the unsigned value would wrap silently. The loop
        // goes on after an overflow so that a bad character further on is still reported as a
        // syntax error, not a range error.
        if (acc > (std::numeric_limits<uint64_t>::max() - d) / base) overflow = true;
        acc = acc * base + d;
    }
    // A negative value may be one larger in magnitude than max, and -min itself would overflow for
    // the smallest int64. Adding 1 first avoids that: for a 32-bit int it gives 2147483647 + 1 =
    // 2147483648.
    uint64_t limit = neg ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
    if (overflow || acc > limit) rangeError("ParseInt", text);
    return neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
}

double parseFloat(const std::string& text) {
    std::string_view s = text;
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+') syntaxError("ParseFloat", text);
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // On a value out of range from_chars still moves ptr past the whole number, so checking the
    // end first tells 1e999x, a syntax error, from 1e999, a range error.
    if (ptr != s.data() + s.size()) syntaxError("ParseFloat", text);
    if (ec == std::errc::result_out_of_range) rangeError("ParseFloat", text);
    if (ec != std::errc()) syntaxError("ParseFloat", text);
    return v;
}

template <class T>
T& as(void* p) {
    return *static_cast<T*>(p);
}

}  // namespace

// One record of comma-separated fields; a field in double quotes may hold commas and doubled
// quotes.
std::vector<std::string> readCSV(const std::string& s) {
    std::vector<std::string> fields;
    // An empty text is no fields, not one empty field, so setting a StringSlice flag to it adds
    // nothing.
    if (s.empty()) return fields;
    auto fail = [](size_t col, const char* what) {
        throw Error(fmt::format("parse error on line 1, column {}: {}", col, what));
    };
    size_t i = 0;
    for (;;) {
        std::string field;
        if (i < s.size() && s[i] == '"') {
            // i enters on the opening quote and leaves just past the closing one. A doubled quote
            // stands for one, so "a""b" yields a"b. Only a comma or the end of the text may follow
            // the closing quote.
            for (i++;; i++) {
                if (i >= s.size()) fail(i + 1, "extraneous or missing \" in quoted-field");
                if (s[i] != '"') {
                    field += s[i];
                } else if (i + 1 < s.size() && s[i + 1] == '"') {
                    field += '"';
                    i++;
                } else {
                    i++;
                    if (i < s.size() && s[i] != ',')
                        fail(i + 1, "extraneous or missing \" in quoted-field");
                    break;
                }
            }
        } else {
            // min turns a missing comma into the end of the text. A missing quote is npos, which
            // is never below end, so only a quote inside this field fails: ab"c is refused at
            // column 3.
            size_t end = std::min(s.find(',', i), s.size());
            size_t quote = s.find('"', i);
            if (quote < end) fail(quote + 1, "bare \" in non-quoted-field");
            field = s.substr(i, end - i);
            i = end;
        }
        fields.push_back(std::move(field));
        if (i >= s.size()) break;
        i++;  // the comma
        if (i == s.size()) {
            fields.emplace_back();
            break;
        }
    }
    return fields;
}

std::string writeCSV(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); i++) {
        const std::string& f = fields[i];
        if (i) out += ',';
        bool quote = !f.empty() && (f == "\\." || f.find_first_of(",\"\r\n") != std::string::npos ||
                                    f[0] == ' ' || f[0] == '\t');
        if (!quote) {
            out += f;
            continue;
        }
        out += '"';
        for (char c : f) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

// Each value is parsed before the target is touched, and changed is set last, so a refused value
// leaves both as they were.
void Flag::Set(const std::string& value) {
    switch (kind) {
    case FlagKind::Bool: as<bool>(target) = parseBool(value); break;
    case FlagKind::String: as<std::string>(target) = value; break;
    case FlagKind::Int:
        as<int>(target) = static_cast<int>(parseInt(value, std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max()));
        break;
    case FlagKind::Int64:
        as<int64_t>(target) = parseInt(value, std::numeric_limits<int64_t>::min(),
                                       std::numeric_limits<int64_t>::max());
        break;
    case FlagKind::Float64: as<double>(target) = parseFloat(value); break;
    case FlagKind::Duration: as<Duration>(target) = util::parseDuration(value); break;
    case FlagKind::StringSlice: {
        auto items = readCSV(value);
        auto& list = as<std::vector<std::string>>(target);
        // changed is still false on the first call, which is when the default goes; later calls
        // append. With the default a, setting b,c and then d gives b, c, d. Commands that share
        // the flag also share this step.
        if (!changed) list.clear();
        list.insert(list.end(), items.begin(), items.end());
        break;
    }
    case FlagKind::StringArray: {
        auto& list = as<std::vector<std::string>>(target);
        if (!changed) list.clear();
        list.push_back(value);
        break;
    }
    }
    changed = true;
}

std::string Flag::ValueString() const {
    switch (kind) {
    case FlagKind::Bool: return as<bool>(target) ? "true" : "false";
    case FlagKind::String: return as<std::string>(target);
    case FlagKind::Int: return std::to_string(as<int>(target));
    case FlagKind::Int64: return std::to_string(as<int64_t>(target));
    case FlagKind::Float64: return util::shortestGeneral(as<double>(target));
    case FlagKind::Duration: return util::formatDuration(as<Duration>(target));
    case FlagKind::StringSlice:
    case FlagKind::StringArray: return "[" + writeCSV(as<std::vector<std::string>>(target)) + "]";
    }
    return "";
}

std::string Flag::TypeName() const {
    switch (kind) {
    case FlagKind::Bool: return "bool";
    case FlagKind::String: return "string";
    case FlagKind::Int: return "int";
    case FlagKind::Int64: return "int64";
    case FlagKind::Float64: return "float64";
    case FlagKind::Duration: return "duration";
    case FlagKind::StringSlice: return "strings";
    case FlagKind::StringArray: return "stringArray";
    }
    return "";
}

namespace {

Flag& define(std::vector<FlagPtr>& flags, FlagKind kind, void* target, const std::string& name,
             const std::string& shorthand, const std::string& usage) {
    // Throws before the caller stores its default, so a name defined twice leaves the second
    // variable untouched.
    for (const auto& f : flags)
        if (f->name == name) throw Error("flag redefined: " + name);
    auto f = std::make_shared<Flag>();
    f->name = name;
    f->shorthand = shorthand;
    f->usage = usage;
    f->kind = kind;
    f->target = target;
    flags.push_back(f);
    // The reference stays valid when more flags are added, because the vector holds pointers to
    // the Flag objects and not the objects themselves.
    return *f;
}

}  // namespace

Flag& FlagSet::BoolVar(bool* p, const std::string& name, const std::string& shorthand, bool def,
                       const std::string& usage) {
    Flag& f = define(flags_, FlagKind::Bool, p, name, shorthand, usage);
    *p = def;
    f.defValue = def ? "true" : "false";
    // This is the value for a bare --x; the completion scripts also read it as the sign that the
    // flag does not take the next word.
    f.noOptDefVal = "true";
    return f;
}

Flag& FlagSet::StringVar(std::string* p, const std::string& name, const std::string& shorthand,
                         const std::string& def, const std::string& usage) {
    Flag& f = define(flags_, FlagKind::String, p, name, shorthand, usage);
    *p = def;
    f.defValue = def;
    return f;
}

Flag& FlagSet::IntVar(int* p, const std::string& name, const std::string& shorthand, int def,
                      const std::string& usage) {
    Flag& f = define(flags_, FlagKind::Int, p, name, shorthand, usage);
    *p = def;
    f.defValue = std::to_string(def);
    return f;
}

Flag& FlagSet::Int64Var(int64_t* p, const std::string& name, const std::string& shorthand,
                        int64_t def, const std::string& usage) {
    Flag& f = define(flags_, FlagKind::Int64, p, name, shorthand, usage);
    *p = def;
    f.defValue = std::to_string(def);
    return f;
}

Flag& FlagSet::Float64Var(double* p, const std::string& name, const std::string& shorthand,
                          double def, const std::string& usage) {
    Flag& f = define(flags_, FlagKind::Float64, p, name, shorthand, usage);
    *p = def;
    f.defValue = util::shortestGeneral(def);
    return f;
}

Flag& FlagSet::DurationVar(Duration* p, const std::string& name, const std::string& shorthand,
                           Duration def, const std::string& usage) {
    Flag& f = define(flags_, FlagKind::Duration, p, name, shorthand, usage);
    *p = def;
    f.defValue = util::formatDuration(def);
    return f;
}

Flag& FlagSet::StringSliceVar(std::vector<std::string>* p, const std::string& name,
                              const std::string& shorthand, const std::vector<std::string>& def,
                              const std::string& usage) {
    Flag& f = define(flags_, FlagKind::StringSlice, p, name, shorthand, usage);
    *p = def;
    f.defValue = "[" + writeCSV(def) + "]";
    return f;
}

Flag& FlagSet::StringArrayVar(std::vector<std::string>* p, const std::string& name,
                              const std::string& shorthand, const std::vector<std::string>& def,
                              const std::string& usage) {
    Flag& f = define(flags_, FlagKind::StringArray, p, name, shorthand, usage);
    *p = def;
    f.defValue = "[" + writeCSV(def) + "]";
    return f;
}

// The first flag of a name wins, so a definition already in the set is kept. Because the object
// itself is shared, a later Set, MarkHidden or MarkRequired shows in every set that holds it.
void FlagSet::AddFlag(const FlagPtr& f) {
    if (!Has(f->name)) flags_.push_back(f);
}

FlagPtr FlagSet::Lookup(const std::string& name) const {
    for (const auto& f : flags_)
        if (f->name == name) return f;
    return nullptr;
}

FlagPtr FlagSet::LookupShorthand(const std::string& shorthand) const {
    // Without this check an empty text would match the first flag that has no shorthand.
    if (shorthand.empty()) return nullptr;
    for (const auto& f : flags_)
        if (f->shorthand == shorthand) return f;
    return nullptr;
}

bool FlagSet::Changed(const std::string& name) const {
    auto f = Lookup(name);
    return f && f->changed;
}

void FlagSet::MarkRequired(const std::string& name) {
    auto f = Lookup(name);
    // Throwing makes a misspelled name show up when the command is set up, instead of leaving the
    // flag silently optional.
    if (!f) throw Error("no such flag -" + name);
    f->required = true;
}

void FlagSet::MarkHidden(const std::string& name) {
    auto f = Lookup(name);
    if (!f) throw Error("no such flag -" + name);
    f->hidden = true;
}

}  // namespace zelk::cli
