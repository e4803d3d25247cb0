#include "output/yaml_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "output/json_writer.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::output {

namespace {

constexpr int kIndent = 4;

// ---- natural key order ----

bool isLetterRune(int32_t r) {
    if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
    // Outside ASCII: letters of the Latin-1, Greek, Cyrillic, CJK and other alphabetic blocks;
    // punctuation, symbols and spaces are excluded by range.
    if (r < 0xC0) return r == 0xAA || r == 0xB5 || r == 0xBA;
    if (r == 0xD7 || r == 0xF7) return false;
    if (r >= 0x2000 && r <= 0x2BFF) return false;
    if (r >= 0x3000 && r <= 0x303F) return false;
    if (r >= 0xFF00 && r <= 0xFF20) return false;
    if (r >= 0xE000 && r <= 0xF8FF) return false;
    if (r >= 0x1F000) return false;
    return true;
}

bool isDigitRune(int32_t r) { return r >= '0' && r <= '9'; }

std::vector<int32_t> runes(std::string_view s) {
    std::vector<int32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t len = 0;
        int32_t r = util::decodeRune(s, i, len);
        out.push_back(r < 0 ? 0xFFFD : r);
        i += len;
    }
    return out;
}

bool naturalLessRunes(const std::vector<int32_t>& ar, const std::vector<int32_t>& br) {
    bool digits = false;
    for (size_t i = 0; i < ar.size() && i < br.size(); i++) {
        if (ar[i] == br[i]) {
            digits = isDigitRune(ar[i]);
            continue;
        }
        bool al = isLetterRune(ar[i]);
        bool bl = isLetterRune(br[i]);
        if (al && bl) return ar[i] < br[i];
        if (al || bl) return digits ? al : bl;
        // Both non-letters: compare digit runs by value; a run with leading zeros after a
        // non-zero digit prefix counts as non-zero.
        int64_t an = 0, bn = 0;
        if (ar[i] == '0' || br[i] == '0') {
            for (size_t j = i; j-- > 0 && isDigitRune(ar[j]);) {
                if (ar[j] != '0') {
                    an = 1;
                    bn = 1;
                    break;
                }
            }
        }
        size_t ai = i, bi = i;
        for (; ai < ar.size() && isDigitRune(ar[ai]); ai++) an = an * 10 + (ar[ai] - '0');
        for (; bi < br.size() && isDigitRune(br[bi]); bi++) bn = bn * 10 + (br[bi] - '0');
        if (an != bn) return an < bn;
        if (ai != bi) return ai < bi;
        return ar[i] < br[i];
    }
    return ar.size() < br.size();
}

// ---- plain-scalar resolution: would the unquoted text read back as something else? ----

bool allDigits(std::string_view s, int base) {
    if (s.empty()) return false;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        if (d >= base) return false;
    }
    return true;
}

// An integer in the base-prefixed syntax (0x, 0o, 0b, leading 0 for octal, else decimal) that
// fits 64 bits, signed or unsigned.
bool isPrefixedInt(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() >= 2 && s[0] == '0') {
        char p = s[1];
        if (p == 'x' || p == 'X') base = 16, s.remove_prefix(2);
        else if (p == 'o' || p == 'O') base = 8, s.remove_prefix(2);
        else if (p == 'b' || p == 'B') base = 2, s.remove_prefix(2);
        else base = 8, s.remove_prefix(1);
    }
    if (!allDigits(s, base)) return false;
    unsigned __int128 v = 0;
    for (char c : s) {
        int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v * base + d;
        if (v > (static_cast<unsigned __int128>(1) << 64)) return false;
    }
    if (neg) return v <= (static_cast<unsigned __int128>(1) << 63);
    return v < (static_cast<unsigned __int128>(1) << 64);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)? that parses to a finite double.
bool isYAMLFloat(std::string_view s) {
    size_t i = 0;
    auto digitsAt = [&](size_t& j) {
        size_t st = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') j++;
        return j > st;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    if (i < s.size() && s[i] == '.') {
        i++;
        if (!digitsAt(i)) return false;
    } else {
        if (!digitsAt(i)) return false;
        if (i < s.size() && s[i] == '.') {
            i++;
            digitsAt(i);
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
        if (!digitsAt(i)) return false;
    }
    if (i != s.size()) return false;
    std::string tmp(s);
    double d = std::strtod(tmp.c_str(), nullptr);
    return std::isfinite(d);
}

bool isTimestamp(std::string_view s) {
    // YYYY-M-D, optionally followed by [Tt ]H:M:S[.frac] and, with T/t, a zone (Z or ±hh:mm).
    size_t i = 0;
    auto num = [&](int minDigits, int maxDigits, int& out) {
        int n = 0, v = 0;
        while (i < s.size() && n < maxDigits && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0'), n++;
        out = v;
        return n >= minDigits;
    };
    int y, mo, d, h, mi, se;
    if (!num(4, 4, y) || i >= s.size() || s[i++] != '-' || !num(1, 2, mo) || i >= s.size() ||
        s[i++] != '-' || !num(1, 2, d))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    if (i == s.size()) return true;
    char sep = s[i++];
    if (sep != 'T' && sep != 't' && sep != ' ') return false;
    if (!num(1, 2, h) || i >= s.size() || s[i++] != ':' || !num(1, 2, mi) || i >= s.size() ||
        s[i++] != ':' || !num(1, 2, se))
        return false;
    if (h > 23 || mi > 59 || se > 59) return false;
    if (i < s.size() && s[i] == '.') {
        i++;
        int f;
        if (!num(1, 9, f)) return false;
    }
    if (sep == ' ') return i == s.size();
    if (i < s.size() && s[i] == 'Z') return i + 1 == s.size();
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        i++;
        int oh, om;
        if (!num(2, 2, oh) || i >= s.size() || s[i++] != ':' || !num(2, 2, om)) return false;
        return i == s.size();
    }
    return false;
}

bool isBase60Float(std::string_view s) {
    // [-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?
    if (s.find(':') == std::string_view::npos) return false;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    i++;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '_')) i++;
    int groups = 0;
    while (i < s.size() && s[i] == ':') {
        i++;
        size_t st = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - st < 2) i++;
        size_t n = i - st;
        if (n == 0) return false;
        if (n == 2 && s[st] > '5') return false;
        groups++;
    }
    if (groups == 0) return false;
    if (i < s.size() && s[i] == '.') {
        i++;
        while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '_')) i++;
    }
    return i == s.size();
}

bool isOldBool(std::string_view s) {
    static const char* const words[] = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON",
                                        "n", "N", "no", "No", "NO", "off", "Off", "OFF"};
    for (const char* w : words)
        if (s == w) return true;
    return false;
}

// True when the text, written plain, reads back as a text.
bool plainReadsAsText(std::string_view s) {
    if (s.empty()) return false;
    static const char* const special[] = {
        "~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE",
        ".nan", ".NaN", ".NAN", ".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF",
        "-.inf", "-.Inf", "-.INF"};
    char c = s[0];
    bool hinted = c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') ||
                  std::string_view("yYnNtTfFoO~").find(c) != std::string_view::npos;
    if (hinted) {
        for (const char* w : special)
            if (s == w) return false;
        if (c == '.') {
            if (isYAMLFloat(s)) return false;
        } else if (c == '+' || c == '-' || (c >= '0' && c <= '9')) {
            if (isTimestamp(s)) return false;
            std::string plain;
            plain.reserve(s.size());
            for (char ch : s)
                if (ch != '_') plain += ch;
            if (isPrefixedInt(plain) || isYAMLFloat(plain)) return false;
        }
    }
    return !isBase60Float(s) && !isOldBool(s);
}

// ---- the emitter: a small block-style writer that tracks its column like a YAML emitter ----

bool isBreakAt(std::string_view s, size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b == '\n' || b == '\r') return true;
    if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return true;
    if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        auto b2 = static_cast<unsigned char>(s[i + 2]);
        return b2 == 0xA8 || b2 == 0xA9;
    }
    return false;
}

bool isPrintableAt(std::string_view s, size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    auto at = [&](size_t k) -> unsigned char {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
    };
    if (b == 0x0A || (b >= 0x20 && b <= 0x7E)) return true;
    if (b == 0xC2) return at(1) >= 0xA0;
    if (b > 0xC2 && b < 0xED) return true;
    if (b == 0xED) return at(1) < 0xA0;
    if (b == 0xEE) return true;
    if (b == 0xEF) return !(at(1) == 0xBB && at(2) == 0xBF) && !(at(1) == 0xBF && (at(2) == 0xBE || at(2) == 0xBF));
    return false;
}

size_t widthAt(std::string_view s, size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t w = (b & 0x80) == 0 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    return std::min(w, s.size() - i);
}

struct Analysis {
    bool multiline = false;
    bool blockPlainAllowed = true;
    bool singleQuotedAllowed = true;
    bool blockAllowed = true;
};

Analysis analyze(std::string_view v) {
    Analysis a;
    if (v.empty()) {
        a.blockAllowed = false;
        return a;
    }
    bool blockIndicators = false, leadingSpace = false, leadingBreak = false, trailingSpace = false,
         trailingBreak = false, breakSpace = false, spaceBreak = false, previousSpace = false,
         previousBreak = false, lineBreaks = false, special = false;
    if (v.size() >= 3 && (v.substr(0, 3) == "---" || v.substr(0, 3) == "...")) blockIndicators = true;
    bool precededByWhitespace = true;
    for (size_t i = 0; i < v.size();) {
        size_t w = widthAt(v, i);
        bool followedByWhitespace = i + w >= v.size() || v[i + w] == ' ' || v[i + w] == '\t';
        char c = v[i];
        if (i == 0) {
            switch (c) {
                case '#': case ',': case '[': case ']': case '{': case '}': case '&': case '*':
                case '!': case '|': case '>': case '\'': case '"': case '%': case '@': case '`':
                    blockIndicators = true;
                    break;
                case '?': case ':':
                    if (followedByWhitespace) blockIndicators = true;
                    break;
                case '-':
                    if (followedByWhitespace) blockIndicators = true;
                    break;
                default: break;
            }
        } else {
            if (c == ':' && followedByWhitespace) blockIndicators = true;
            if (c == '#' && precededByWhitespace) blockIndicators = true;
        }
        if (!isPrintableAt(v, i)) special = true;
        if (c == ' ') {
            if (i == 0) leadingSpace = true;
            if (i + w == v.size()) trailingSpace = true;
            if (previousBreak) breakSpace = true;
            previousSpace = true;
            previousBreak = false;
        } else if (isBreakAt(v, i)) {
            lineBreaks = true;
            if (i == 0) leadingBreak = true;
            if (i + w == v.size()) trailingBreak = true;
            if (previousSpace) spaceBreak = true;
            previousSpace = false;
            previousBreak = true;
        } else {
            previousSpace = false;
            previousBreak = false;
        }
        precededByWhitespace = c == ' ' || c == '\t' || isBreakAt(v, i);
        i += w;
    }
    a.multiline = lineBreaks;
    if (leadingSpace || leadingBreak || trailingSpace || trailingBreak) a.blockPlainAllowed = false;
    if (trailingSpace) a.blockAllowed = false;
    if (breakSpace) a.blockPlainAllowed = a.singleQuotedAllowed = false;
    if (spaceBreak || special) a.blockPlainAllowed = a.singleQuotedAllowed = false;
    if (spaceBreak || special) a.blockAllowed = false;
    if (lineBreaks) a.blockPlainAllowed = false;
    if (blockIndicators) a.blockPlainAllowed = false;
    return a;
}

enum class Style { Plain, Single, Double, Literal };
// Where a node sits; decides how far its content is indented.
enum class Ctx { Root, SeqItem, MapValue, SimpleKey, ComplexKey };

class Emitter {
public:
    std::string out;
    std::ostream* w = nullptr;  // when set, full chunks of `out` are handed over as they grow

    void emitDocument(const Json& v) {
        emitNode(v, -1, Ctx::Root);
        writeIndent(0);  // ends the last line
        flush();
    }

    void flush() {
        if (!w) return;
        util::writeAll(*w, out);
        out.clear();
    }

private:
    int column_ = 0;
    bool whitespace_ = true;
    bool indention_ = true;

    void put(char c) {
        out += c;
        column_++;
    }
    void putBreak() {
        out += '\n';
        column_ = 0;
        indention_ = true;
    }
    void writeRaw(std::string_view s) {
        out.append(s);
        column_ += static_cast<int>(s.size());
    }
    void writeIndent(int indent) {
        if (indent < 0) indent = 0;
        if (!indention_ || column_ > indent || (column_ == indent && !whitespace_)) putBreak();
        while (column_ < indent) put(' ');
        whitespace_ = true;
    }
    void indicator(std::string_view ind, bool needWhitespace, bool isWhitespace, bool isIndention) {
        if (needWhitespace && !whitespace_) put(' ');
        writeRaw(ind);
        whitespace_ = isWhitespace;
        indention_ = indention_ && isIndention;
    }

    static int increaseIndent(int indent, Ctx ctx, bool flow) {
        if (indent < 0) return flow ? kIndent : 0;
        // Content of a sequence item starts right after "- "; everything else aligns to
        // multiples of the indentation.
        if (ctx == Ctx::SeqItem) return indent + 2;
        return kIndent * ((indent + kIndent) / kIndent);
    }

    void emitNode(const Json& v, int indent, Ctx ctx) {
        switch (v.type()) {
            case Json::value_t::object:
                if (v.empty()) return flowEmpty("{", "}");
                return emitMapping(v, increaseIndent(indent, ctx, false));
            case Json::value_t::array:
                if (v.empty()) return flowEmpty("[", "]");
                return emitSequence(v, increaseIndent(indent, ctx, false));
            case Json::value_t::string: {
                // The JSON form replaces bytes that are not UTF-8.
                const std::string& raw = v.get_ref<const std::string&>();
                int scalarIndent = increaseIndent(indent, ctx, true);
                if (util::validUTF8(raw)) return emitString(raw, indent, scalarIndent, false);
                return emitString(util::toValidUTF8(raw), indent, scalarIndent, false);
            }
            case Json::value_t::boolean:
                return writePlain(v.get<bool>() ? "true" : "false");
            case Json::value_t::number_integer:
                return writePlain(formatYAMLFloat(static_cast<double>(v.get<int64_t>())));
            case Json::value_t::number_unsigned:
                return writePlain(formatYAMLFloat(static_cast<double>(v.get<uint64_t>())));
            case Json::value_t::number_float: {
                double f = v.get<double>();
                if (!std::isfinite(f))
                    throw Error(std::isnan(f) ? "json: unsupported value: NaN"
                                              : f > 0 ? "json: unsupported value: +Inf"
                                                      : "json: unsupported value: -Inf");
                return writePlain(formatYAMLFloat(f));
            }
            case Json::value_t::binary:
                throw Error("json: unsupported type: binary");
            default:
                return writePlain("null");
        }
    }

    void flowEmpty(std::string_view open, std::string_view close) {
        indicator(open, true, true, false);
        indicator(close, false, false, false);
    }

    void emitSequence(const Json& v, int indent) {
        for (const auto& item : v) {
            writeIndent(indent);
            indicator("-", true, false, true);
            emitNode(item, indent, Ctx::SeqItem);
            if (w && out.size() >= (1u << 16)) flush();
        }
    }

    void emitMapping(const Json& v, int indent) {
        struct Entry {
            const std::string* key;
            std::string text;  // the key as the JSON form reads it back
            std::vector<int32_t> runes;
            const Json* value;
        };
        std::vector<Entry> entries;
        entries.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) {
            Entry e{&it.key(), util::toValidUTF8(it.key()), {}, &it.value()};
            e.runes = runes(e.text);
            entries.push_back(std::move(e));
        }
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return naturalLessRunes(a.runes, b.runes); });
        for (const auto& e : entries) {
            const std::string& key = e.text;
            bool simple = key.size() <= 128 && !analyze(key).multiline;
            writeIndent(indent);
            if (simple) {
                emitString(key, indent, increaseIndent(indent, Ctx::SimpleKey, true), true);
                indicator(":", false, false, false);
            } else {
                indicator("?", true, false, true);
                emitString(key, indent, increaseIndent(indent, Ctx::ComplexKey, true), false);
                writeIndent(indent);
                indicator(":", true, false, true);
            }
            emitNode(*e.value, indent, Ctx::MapValue);
        }
    }

    // parentIndent: the indentation of the enclosing collection (-1 at the top).
    void emitString(const std::string& s, int parentIndent, int scalarIndent, bool simpleKey) {
        Analysis a = analyze(s);
        Style style;
        if (s.find('\n') != std::string::npos) style = Style::Literal;
        else if (plainReadsAsText(s)) style = Style::Plain;
        else style = Style::Double;

        if (simpleKey && a.multiline) style = Style::Double;
        if (style == Style::Plain) {
            if (!a.blockPlainAllowed) style = Style::Single;
            if (s.empty() && simpleKey) style = Style::Single;
        }
        if (style == Style::Single && !a.singleQuotedAllowed) style = Style::Double;
        if (style == Style::Literal && (!a.blockAllowed || simpleKey)) style = Style::Double;

        switch (style) {
            case Style::Plain: return writePlain(s);
            case Style::Single: return writeSingle(s);
            case Style::Double: return writeDouble(s);
            case Style::Literal: return writeLiteral(s, parentIndent, scalarIndent);
        }
    }

    void writePlain(std::string_view s) {
        if (!s.empty() && !whitespace_) put(' ');
        writeRaw(s);
        whitespace_ = false;
        indention_ = false;
    }

    void writeSingle(std::string_view s) {
        indicator("'", true, false, false);
        for (char c : s) {
            if (c == '\'') put('\'');
            put(c);
        }
        indicator("'", false, false, false);
    }

    void writeDouble(std::string_view s) {
        indicator("\"", true, false, false);
        static constexpr char hex[] = "0123456789ABCDEF";
        for (size_t i = 0; i < s.size();) {
            auto b = static_cast<unsigned char>(s[i]);
            bool bom = b == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
                       static_cast<unsigned char>(s[i + 2]) == 0xBF;
            if (!isPrintableAt(s, i) || bom || isBreakAt(s, i) || b == '"' || b == '\\') {
                size_t w = widthAt(s, i);
                int32_t r;
                if (w == 1) {
                    r = b;
                } else {
                    size_t len = 0;
                    r = util::decodeRune(s, i, len);
                    if (r < 0) r = b, w = 1;
                }
                i += w;
                put('\\');
                switch (r) {
                    case 0x00: put('0'); break;
                    case 0x07: put('a'); break;
                    case 0x08: put('b'); break;
                    case 0x09: put('t'); break;
                    case 0x0A: put('n'); break;
                    case 0x0B: put('v'); break;
                    case 0x0C: put('f'); break;
                    case 0x0D: put('r'); break;
                    case 0x1B: put('e'); break;
                    case 0x22: put('"'); break;
                    case 0x5C: put('\\'); break;
                    case 0x85: put('N'); break;
                    case 0xA0: put('_'); break;
                    case 0x2028: put('L'); break;
                    case 0x2029: put('P'); break;
                    default: {
                        int digits;
                        if (r <= 0xFF) put('x'), digits = 2;
                        else if (r <= 0xFFFF) put('u'), digits = 4;
                        else put('U'), digits = 8;
                        for (int k = (digits - 1) * 4; k >= 0; k -= 4) put(hex[(r >> k) & 0xF]);
                    }
                }
                continue;
            }
            size_t w = widthAt(s, i);
            writeRaw(s.substr(i, w));
            i += w;
        }
        indicator("\"", false, false, false);
    }

    void writeLiteral(std::string_view s, int parentIndent, int indent) {
        indicator("|", true, false, false);
        // A text that starts with a blank or a line end needs an explicit indentation, counted
        // from the enclosing collection's (a sequence item's text sits 2 further in, not 4).
        if (!s.empty() && (s[0] == ' ' || isBreakAt(s, 0)))
            put(static_cast<char>('0' + (parentIndent < 0 ? indent : indent - parentIndent)));
        // Chomping: "-" strips a missing final line end, "+" keeps several.
        size_t last = s.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) last--;
        if (!isBreakAt(s, last)) {
            put('-');
        } else if (last == 0) {
            put('+');
        } else {
            size_t prev = last - 1;
            while (prev > 0 && (static_cast<unsigned char>(s[prev]) & 0xC0) == 0x80) prev--;
            if (isBreakAt(s, prev)) put('+');
        }
        putBreak();
        whitespace_ = true;
        bool breaks = true;
        for (size_t i = 0; i < s.size();) {
            size_t w = widthAt(s, i);
            if (isBreakAt(s, i)) {
                if (s[i] == '\n') {
                    putBreak();
                } else {
                    writeRaw(s.substr(i, w));
                    column_ = 0;
                    indention_ = true;
                }
                i += w;
                breaks = true;
            } else {
                if (breaks) writeIndent(indent);
                writeRaw(s.substr(i, w));
                i += w;
                indention_ = false;
                breaks = false;
            }
        }
    }
};

}  // namespace

bool naturalLess(std::string_view a, std::string_view b) { return naturalLessRunes(runes(a), runes(b)); }

std::string formatYAMLFloat(double f) {
    if (f == 0) return std::signbit(f) ? "-0" : "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
    size_t e = sci.find('e');
    int exp = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
    if (exp < -4 || exp >= 6) return std::string(sci);
    r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string EncodeYAML(const Json& v) {
    Emitter e;
    e.emitDocument(v);
    return std::move(e.out);
}

void WriteYAML(std::ostream& w, const Json& v) {
    validateJSON(v);  // nothing is written when the value cannot be encoded
    Emitter e;
    e.w = &w;
    e.out.reserve(1u << 17);
    e.emitDocument(v);
}

}  // namespace zelk::output
