/*
 * Turns the raw text of a YAML scalar into a typed value. resolveScalar looks at the tag first: a
 * plain scalar, or one with a core null, bool, int or float tag, goes to resolvePlain, and
 * anything else stays text. resolvePlain tries the forms in a fixed order, null and boolean words
 * first, integers before floats, and gives back the untouched text when none fits. A misfit is no
 * error here; the caller checks the kind it gets.
 */
#include "projectfile/yaml_scalar.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace zelk::projectfile {

namespace {

const char* const kCore = "tag:yaml.org,2002:";

bool isNullText(const std::string& s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// An integer as Go's strconv reads it with base 0: sign, then 0x, 0o, 0b or a leading 0
// (octal), else decimal.
template <class T>
std::optional<T> parseInt(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    // The unsigned branch below ignores neg, so without this "-5" would come out as 5.
    if (neg && std::is_unsigned_v<T>) return std::nullopt;
    int base = 10;
    // "0x1F" gives 31 and "010" gives 8; a lone "0" is too short for a prefix and stays decimal.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, s.remove_prefix(2);
    else if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'O')) base = 8, s.remove_prefix(2);
    else if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) base = 2, s.remove_prefix(2);
    else if (s.size() > 1 && s[0] == '0') base = 8, s.remove_prefix(1);
    if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
    uint64_t u = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), u, base);
    // Overflow and leftover characters both mean no integer. "08" fails as octal, and resolvePlain
    // then reads it as the float 8.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    if constexpr (std::is_unsigned_v<T>) {
        return u;
    } else {
        if (neg) {
            // The negative side reaches one further: 9223372036854775808 passes, and 0 - u wraps
            // so that the cast gives INT64_MIN.
            if (u > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
            return static_cast<int64_t>(0 - u);
        }
        if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(u);
    }
}

// ^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$
bool yamlStyleFloat(std::string_view s) {
    size_t i = 0, n = s.size();
    auto digits = [&] {
        size_t st = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') i++;
        return i - st;
    };
    if (i < n && (s[i] == '+' || s[i] == '-')) i++;
    if (i < n && s[i] == '.') {
        i++;
        if (digits() == 0) return false;
    } else {
        if (digits() == 0) return false;
        if (i < n && s[i] == '.') {
            i++;
            digits();
        }
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < n && (s[i] == '+' || s[i] == '-')) i++;
        if (digits() == 0) return false;
    }
    return i == n;
}

std::optional<double> parseFloat(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    double d = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    // A value too large for a double, such as "1e400", ends here and stays text.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return neg ? -d : d;
}

Value resolvePlain(const std::string& s) {
    if (isNullText(s)) return nullptr;
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf" || s == "+.Inf" || s == "+.INF")
        return INFINITY;
    if (s == "-.inf" || s == "-.Inf" || s == "-.INF") return -INFINITY;
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return NAN;
    if (std::strchr("+-0123456789.", s[0]) == nullptr) return s;
    std::string plain;
    plain.reserve(s.size());
    for (char c : s)
        if (c != '_') plain += c;
    if (auto i = parseInt<int64_t>(plain)) return *i;
    // Takes values above INT64_MAX, up to 18446744073709551615; larger ones fall through to the
    // float.
    if (auto u = parseInt<uint64_t>(plain)) return *u;
    // from_chars alone would also accept "inf" after the sign, so this check keeps "+inf" a text.
    if (yamlStyleFloat(plain))
        if (auto f = parseFloat(plain)) return *f;
    return s;
}

}  // namespace

Value resolveScalar(const std::string& raw, const std::string& tag) {
    if (tag == "?" || tag.empty()) return resolvePlain(raw);
    if (tag.rfind(kCore, 0) == 0) {
        std::string kind = tag.substr(std::strlen(kCore));
        // The form still decides under these tags: !!int on "abc" gives the text "abc".
        if (kind == "null" || kind == "bool" || kind == "int" || kind == "float") return resolvePlain(raw);
    }
    return raw;  // quoted, !!str and any other tag: a text
}

}  // namespace zelk::projectfile
