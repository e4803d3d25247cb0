#include "api/json_parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/list_room.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/key_index.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"
#include "util/decimal_text.hpp"

namespace zelk::api {

namespace {

// Whether the double nearest to a JSON number text spells the text's value: so when the text has
// at most 15 significant digits and the double is a normal one (every such decimal has a double
// of its own, whose shortest text is that decimal), or zero read from zero digits. Otherwise the
// texts are compared.
bool doubleHoldsText(const util::DecimalText& d, double f) {
    if (d.count == 0) return true;  // zero, however written, is the double zero
    if (d.count <= 15 && std::isnormal(f)) return true;
    std::string out;
    util::appendJSONNumber(out, f);
    return util::sameDecimalValue(d, out);
}

// The reader's tokens, named in errors by the words the JSON library uses for them, so a
// malformed answer reads the same whichever reader met it.
enum class Tok { BeginArray, EndArray, BeginObject, EndObject, NameSep, ValueSep, True, False, Null, String, Number, End, Error, None, Value };

const char* tokName(Tok t) {
    switch (t) {
        case Tok::True: return "true literal";
        case Tok::False: return "false literal";
        case Tok::Null: return "null literal";
        case Tok::String: return "string literal";
        case Tok::Number: return "number literal";
        case Tok::BeginArray: return "'['";
        case Tok::BeginObject: return "'{'";
        case Tok::EndArray: return "']'";
        case Tok::EndObject: return "'}'";
        case Tok::NameSep: return "':'";
        case Tok::ValueSep: return "','";
        case Tok::Error: return "<parse error>";
        case Tok::End: return "end of input";
        case Tok::Value: return "'[', '{', or a literal";
        default: return "<uninitialized>";
    }
}

constexpr int kEOF = -1;

// Malformed text, as an error of the JSON library's kind (its callers catch those) worded as
// the library words its parse errors: the line and column, then what was met and expected.
class SyntaxError : public nlohmann::json::exception {
public:
    SyntaxError(size_t line, size_t column, const std::string& message)
        : exception(101, ("[json.exception.parse_error.101] parse error at line " + std::to_string(line) + ", column " +
                          std::to_string(column) + ": " + message)
                             .c_str()) {}
};

// A quoted piece of the text in an error: its first characters, control characters as <U+XXXX>
// and bytes that are not UTF-8 as U+FFFD, so a long token is never copied into the message.
constexpr size_t kExcerptChars = 40;

std::string excerpt(std::string_view s) {
    std::string out;
    size_t chars = 0, i = 0;
    for (; i < s.size() && chars < kExcerptChars; chars++) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20) {
            static const char hex[] = "0123456789ABCDEF";
            out += "<U+00";
            out += hex[c >> 4];
            out += hex[c & 15];
            out += '>';
            i++;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            i++;
        } else {
            size_t len = util::sequenceLength(s, i);
            if (len == 0) {
                out += "\xEF\xBF\xBD";
                i++;
            } else {
                out.append(s.substr(i, len));
                i += len;
            }
        }
    }
    if (i < s.size()) out += "\u2026";
    return out;
}

const char* const kControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
                                       "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                       "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

std::string controlMessage(unsigned char c) {
    static const char hex[] = "0123456789ABCDEF";
    std::string code = std::string("00") + hex[c >> 4] + hex[c & 15];
    std::string m = "invalid string: control character U+" + code + " (" + kControlNames[c] +
                    ") must be escaped to \\u" + code;
    switch (c) {
        case 0x08: m += " or \\b"; break;
        case 0x09: m += " or \\t"; break;
        case 0x0A: m += " or \\n"; break;
        case 0x0C: m += " or \\f"; break;
        case 0x0D: m += " or \\r"; break;
        default: break;
    }
    return m;
}

int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool plainByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Past the run of plain ASCII bytes of a text (no quote, backslash, control or non-ASCII byte)
// that starts at i.
size_t pastPlain(std::string_view t, size_t i) {
    const size_t n = t.size();
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, t.data() + i, 8);
        // A byte below 0x20 or from 0x80 up, or equal to '"' or '\\', stops the run.
        const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        uint64_t low = (w - ones * 0x20) & ~w & highs;  // bytes below 0x20 (or 0x80 up, below)
        uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
        uint64_t eq = ((q - ones) & ~q & highs) | ((b - ones) & ~b & highs);
        if (low | eq | (w & highs)) break;
        i += 8;
    }
    while (i < n && plainByte(static_cast<unsigned char>(t[i]))) i++;
    return i;
}

// The reader: a lexer of strict JSON (RFC 8259, plus a leading byte-order mark) and a builder of
// values from its tokens. Given a sink, the elements of the answer's list are handed out one by
// one instead of kept; given the members to keep, the top object's other members and the
// contents of a top value that is not an object are read past without being built. A value read
// past is checked for its grammar only: no text is decoded and no number converted, so nothing
// in it can fail the members that are built.
template <class J>
class Reader {
public:
    Reader(std::string_view text, J& root, const ListSink* sink, const std::vector<std::string>& path,
           const std::vector<std::string>* keep, const std::vector<std::string>* raw, std::vector<std::string_view>* rawOut)
        : t_(text), root_(root), sink_(sink), path_(path), keep_(keep), raw_(raw), rawOut_(rawOut) {}

    void parse() {
        if (!t_.empty() && static_cast<unsigned char>(t_[0]) == 0xEF) {
            get();
            if (!(get() == 0xBB && get() == 0xBF)) {
                lexError_ = "invalid BOM; must be 0xEF 0xBB 0xBF if given";
                fail(Tok::Error, Tok::None, "value");
            }
        }
        std::vector<bool> states;  // the open arrays (true) and objects, innermost last
        Tok tok = scan();
        bool evaluated = false;
        while (true) {
            if (!evaluated) {
                switch (tok) {
                    case Tok::BeginObject:
                        startObject();
                        tok = scan();
                        if (tok == Tok::EndObject) {
                            endObject();
                            break;
                        }
                        if (tok != Tok::String) fail(tok, Tok::String, "object key");
                        key();
                        if (scan() != Tok::NameSep) fail(last_, Tok::NameSep, "object separator");
                        states.push_back(false);
                        tok = scan();
                        continue;
                    case Tok::BeginArray:
                        startArray();
                        tok = scan();
                        if (tok == Tok::EndArray) {
                            endArray();
                            break;
                        }
                        states.push_back(true);
                        continue;
                    case Tok::Number:
                    case Tok::True:
                    case Tok::False:
                    case Tok::Null:
                    case Tok::String:
                        scalar(tok);
                        break;
                    case Tok::Error:
                        fail(tok, Tok::None, "value");
                    default:
                        fail(tok, Tok::Value, "value");
                }
            }
            evaluated = false;
            if (states.empty()) break;
            if (states.back()) {
                tok = scan();
                if (tok == Tok::ValueSep) {
                    tok = scan();
                    continue;
                }
                if (tok != Tok::EndArray) fail(tok, Tok::EndArray, "array");
                endArray();
                states.pop_back();
                evaluated = true;
                continue;
            }
            tok = scan();
            if (tok == Tok::ValueSep) {
                if (scan() != Tok::String) fail(last_, Tok::String, "object key");
                key();
                if (scan() != Tok::NameSep) fail(last_, Tok::NameSep, "object separator");
                tok = scan();
                continue;
            }
            if (tok != Tok::EndObject) fail(tok, Tok::EndObject, "object");
            endObject();
            states.pop_back();
            evaluated = true;
        }
        if (scan() != Tok::End) fail(last_, Tok::End, "value");
    }

private:
    // ---- the lexer ----
    std::string_view t_;
    size_t pos_ = 0;       // bytes read, one more once the end was read
    size_t tokStart_ = 0;  // where the text quoted as last read begins
    size_t tokBegin_ = 0;  // the first byte of the last token
    const char* lexError_ = "";
    std::string lexMessage_;  // a message made for this error
    Tok last_ = Tok::None;
    // The last text token: its bytes between the quotes and its decoded size.
    size_t strBegin_ = 0, strEnd_ = 0, strSize_ = 0;
    bool strPlain_ = false;  // no escape and no byte to repair: the bytes are the value
    // The last number token: its bytes, and whether it has a fraction or an exponent.
    size_t numBegin_ = 0, numEnd_ = 0;
    bool numFractional_ = false;

    int get() {
        if (pos_ < t_.size()) return static_cast<unsigned char>(t_[pos_++]);
        pos_ = t_.size() + 1;
        return kEOF;
    }
    void unget() { pos_--; }

    Tok scan() {
        while (pos_ < t_.size()) {
            char c = t_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            pos_++;
        }
        tokBegin_ = pos_;
        int c = get();
        switch (c) {
            case '[': return last_ = Tok::BeginArray;
            case ']': return last_ = Tok::EndArray;
            case '{': return last_ = Tok::BeginObject;
            case '}': return last_ = Tok::EndObject;
            case ':': return last_ = Tok::NameSep;
            case ',': return last_ = Tok::ValueSep;
            case 't': return last_ = literal("true", Tok::True);
            case 'f': return last_ = literal("false", Tok::False);
            case 'n': return last_ = literal("null", Tok::Null);
            case '"': return last_ = scanString();
            case '-':
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
                return last_ = scanNumber();
            case kEOF: return last_ = Tok::End;
            default:
                lexError_ = "invalid literal";
                return last_ = Tok::Error;
        }
    }

    Tok literal(std::string_view word, Tok kind) {
        for (size_t i = 1; i < word.size(); i++) {
            if (get() != word[i]) {
                lexError_ = "invalid literal";
                return Tok::Error;
            }
        }
        return kind;
    }

    Tok stringError(const char* m) {
        lexError_ = m;
        return Tok::Error;
    }

    // Four hex digits of a \u escape; -1 at the first byte that is not one.
    int codepoint() {
        int cp = 0;
        for (int i = 0; i < 4; i++) {
            int h = hexValue(get());
            if (h < 0) return -1;
            cp = cp * 16 + h;
        }
        return cp;
    }

    // Checks the text token that opens at the quote just read and notes its decoded size.
    Tok scanString() {
        tokStart_ = pos_ - 1;
        strBegin_ = pos_;
        strSize_ = 0;
        strPlain_ = true;
        while (true) {
            size_t run = pastPlain(t_, pos_);
            strSize_ += run - pos_;
            pos_ = run;
            int c = get();
            if (c == '"') {
                strEnd_ = pos_ - 1;
                return Tok::String;
            }
            if (c == kEOF) return stringError("invalid string: missing closing quote");
            if (c == '\\') {
                strPlain_ = false;
                int e = get();
                switch (e) {
                    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                        strSize_++;
                        break;
                    case 'u': {
                        int cp = codepoint();
                        if (cp < 0) return stringError("invalid string: '\\u' must be followed by 4 hex digits");
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            if (!(get() == '\\' && get() == 'u'))
                                return stringError("invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
                            int lo = codepoint();
                            if (lo < 0) return stringError("invalid string: '\\u' must be followed by 4 hex digits");
                            if (lo < 0xDC00 || lo > 0xDFFF)
                                return stringError("invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
                            strSize_ += 4;
                        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                            return stringError("invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
                        } else {
                            strSize_ += cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
                        }
                        break;
                    }
                    default:
                        return stringError("invalid string: forbidden character after backslash");
                }
                continue;
            }
            if (c < 0x20) {
                lexMessage_ = controlMessage(static_cast<unsigned char>(c));
                lexError_ = lexMessage_.c_str();
                return Tok::Error;
            }
            // A byte from 0x80 up: a whole UTF-8 sequence, or U+FFFD for this byte alone.
            size_t len = util::sequenceLength(t_, pos_ - 1);
            if (len == 0) {
                strPlain_ = false;
                strSize_ += 3;
            } else {
                pos_ += len - 1;
                strSize_ += len;
            }
        }
    }

    // The value of the last text token, decoded into out (its room taken at once).
    void decodeString(std::string& out) {
        std::string_view s = t_.substr(strBegin_, strEnd_ - strBegin_);
        if (strPlain_) {
            out.assign(s);
            return;
        }
        out.clear();
        out.reserve(strSize_);
        for (size_t i = 0; i < s.size();) {
            size_t run = pastPlain(s, i);
            out.append(s.substr(i, run - i));
            i = run;
            if (i >= s.size()) break;
            auto c = static_cast<unsigned char>(s[i]);
            if (c == '\\') {
                char e = s[i + 1];
                i += 2;
                switch (e) {
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        auto hex4 = [&](size_t at) {
                            int v = 0;
                            for (size_t k = 0; k < 4; k++) v = v * 16 + hexValue(s[at + k]);
                            return v;
                        };
                        uint32_t cp = static_cast<uint32_t>(hex4(i));
                        i += 4;
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            uint32_t lo = static_cast<uint32_t>(hex4(i + 2));
                            i += 6;
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        }
                        util::appendRune(out, static_cast<int32_t>(cp));
                        break;
                    }
                    default: out += e; break;  // '"', '\\', '/'
                }
                continue;
            }
            size_t len = util::sequenceLength(s, i);
            if (len == 0) {
                out += "\xEF\xBF\xBD";
                i++;
            } else {
                out.append(s.substr(i, len));
                i += len;
            }
        }
    }

    Tok numberError(const char* m) {
        lexError_ = m;
        return Tok::Error;
    }

    static bool digit(int c) { return c >= '0' && c <= '9'; }

    // Checks the number token that begins with the byte just read; it is converted only when
    // its value is built (number()).
    Tok scanNumber() {
        tokStart_ = pos_ - 1;
        int c = t_[pos_ - 1];
        bool fractional = false;
        if (c == '-') {
            c = get();
            if (!digit(c)) return numberError("invalid number; expected digit after '-'");
        }
        if (c != '0')
            while (digit(c = get())) {}
        else
            c = get();
        if (c == '.') {
            fractional = true;
            if (!digit(get())) return numberError("invalid number; expected digit after '.'");
            while (digit(c = get())) {}
        }
        if (c == 'e' || c == 'E') {
            fractional = true;
            c = get();
            if (c == '+' || c == '-') {
                if (!digit(get())) return numberError("invalid number; expected digit after exponent sign");
            } else if (!digit(c)) {
                return numberError("invalid number; expected '+', '-', or digit after exponent");
            }
            while (digit(get())) {}
        }
        unget();
        numBegin_ = tokStart_;
        numEnd_ = std::min(pos_, t_.size());
        numFractional_ = fractional;
        return Tok::Number;
    }

    // The value of the last number token, as its text spells it: an integer when the text is a
    // base-10 integer that fits 64 bits (unsigned when not negative), else the nearest double,
    // whatever its form, unless the double cannot hold the text's value: from 2^53 on, where
    // not every integer is a double, an integer that fits 64 bits is kept as that integer however
    // it is written (9223372036854775807.0 and 92233720368547758070e-1 are 2^63 - 1), so a typed
    // read judges the exact value written. A number past the doubles is kept as its text in every
    // value; any other number that no double holds is, in the program's own value.
    J number() const {
        const char* b = t_.data() + numBegin_;
        const char* e = t_.data() + numEnd_;
        if (!numFractional_) {
            uint64_t u = 0;
            int64_t i = 0;
            if (*b != '-' && std::from_chars(b, e, u).ec == std::errc()) return J(u);
            if (*b == '-' && std::from_chars(b, e, i).ec == std::errc()) return J(i);
        }
        const std::string_view text(b, static_cast<size_t>(e - b));
        const std::optional<util::DecimalText> d = util::scanDecimal(text);  // the lexer checked its grammar
        if (numFractional_) {
            const util::IntegerPart p = util::integerPartOf(*d);
            constexpr util::Int128 two53 = util::Int128(1) << 53;
            if (p.fits && p.exact && (p.value >= two53 || p.value <= -two53) && util::integerFits(p.value, 64, p.value < 0))
                return p.value < 0 ? J(static_cast<int64_t>(p.value)) : J(static_cast<uint64_t>(p.value));
        }
        const std::optional<double> f = util::decimalDouble(*d, text);
        if (!f) return keptText(text);
        // The writer sends a double in its JSON number form: keep the text when that would spell
        // another value.
        if constexpr (kKeepsNumberTexts)
            if (!doubleHoldsText(*d, *f)) return keptText(text);
        return J(*f);
    }

    static J keptText(std::string_view text) {
        return J::binary(typename J::binary_t::container_type(text.begin(), text.end()), util::NumberTextSubtype);
    }

    [[noreturn]] void fail(Tok got, Tok expected, const char* context) {
        std::string m = "syntax error while parsing ";
        m += context;
        m += " - ";
        if (got == Tok::Error) {
            m += lexError_;
            m += "; last read: '";
            m += excerpt(t_.substr(tokStart_, std::min(pos_, t_.size()) - tokStart_));
            m += "'";
        } else {
            m += "unexpected ";
            m += tokName(got);
        }
        if (expected != Tok::None) {
            m += "; expected ";
            m += tokName(expected);
        }
        auto [line, column] = position(got == Tok::Error);
        throw SyntaxError(line, column, m);
    }

    // Where the reader stands: its line (from 1) and the bytes read of that line, in the text
    // with each byte that is not UTF-8 read as the three bytes of U+FFFD.
    std::pair<size_t, size_t> position(bool atBadByte) const {
        size_t end = std::min(pos_, t_.size());
        size_t lineStart = 0, lines = 0;
        for (size_t i = t_.find('\n'); i < end; i = t_.find('\n', i + 1)) {
            lines++;
            lineStart = i + 1;
        }
        size_t column = pos_ - lineStart;
        for (size_t i = lineStart; i < end;) {
            auto c = static_cast<unsigned char>(t_[i]);
            if (c < 0x80) {
                i++;
                continue;
            }
            size_t len = util::sequenceLength(t_, i);
            if (len == 0) {
                if (!(atBadByte && i + 1 == end)) column += 2;
                i++;
            } else {
                i += len;
            }
        }
        return {lines + 1, column};
    }

    // ---- the builder ----
    J& root_;
    const ListSink* sink_;
    const std::vector<std::string>& path_;
    const std::vector<std::string>* keep_;    // the top object's members to build; null: all
    const std::vector<std::string>* raw_;     // the top object's members whose text is wanted
    std::vector<std::string_view>* rawOut_;
    // The program's value keeps a number no integer or double holds exactly as its text.
    static constexpr bool kKeepsNumberTexts = std::is_same_v<J, nlohmann::ordered_json>;
    size_t skip_ = 0;        // open objects and arrays inside a value read past
    bool skipNext_ = false;  // the value of the key just read is read past
    int rawIndex_ = -1;      // and its text goes to this place of rawOut_
    size_t rawBegin_ = 0;
    std::vector<J*> stack_;  // open objects and arrays, innermost last
    J* slot_ = nullptr;      // the member whose key was just read
    J* list_ = nullptr;      // the list being handed out, while it is open
    J item_;                 // the element of the list being built
    size_t matched_ = 0;     // keys of the path matched by the open objects and the last key
    std::string key_;

    // An object's members as the list they are kept in (by place, not by key).
    using Members = typename Json::object_t::Container;
    static Members& members(J* obj) { return obj->template get_ref<Json::object_t&>(); }

    static constexpr size_t kIndexFrom = 16;  // below this, a walk through the keys is quicker
    std::vector<std::unique_ptr<util::KeyIndex<Members>>> indexes_;  // per open container, null when none

    // Room for more members. The members' vector itself would copy them, values and all, as it
    // grows (a member's constant key makes its move one that may throw): each would be built
    // again once per doubling, and a large record's subtree many times. Here each value is moved
    // and only the key copied.
    static void grow(Members& obj) {
        Members bigger;
        bigger.reserve(std::max<size_t>(8, 2 * obj.capacity()));
        for (auto& m : obj) bigger.emplace_back(m.first, std::move(m.second));
        obj.swap(bigger);
    }

    void enter() {
        if (stack_.size() >= static_cast<size_t>(MaxJSONDepth))
            throw Error("the JSON text is nested deeper than " + std::to_string(MaxJSONDepth) + " levels");
    }

    // A value read past: inside one, or the value of a member not kept.
    bool dropped() {
        if (skip_) return true;
        if (!skipNext_) return false;
        skipNext_ = false;
        return true;
    }

    // The value just read past at the top of the document ended: its text, when wanted.
    void endSkipped() {
        if (skip_ == 0 && rawIndex_ >= 0) {
            (*rawOut_)[static_cast<size_t>(rawIndex_)] = t_.substr(rawBegin_, std::min(pos_, t_.size()) - rawBegin_);
            rawIndex_ = -1;
        }
    }

    // An object or array that opens a value read past: the value of a member not kept, one
    // inside such a value, or the contents of a top list when only members are kept (the list
    // itself stays, empty).
    bool skipped(bool isArray) {
        if (skip_ || skipNext_) {
            skipNext_ = false;
            skip_++;
            return true;
        }
        if (keep_ && stack_.empty() && isArray) {
            root_ = J(J::value_t::array);
            skip_ = 1;
            return true;
        }
        return false;
    }

    // Where the next value goes: the root, the list's element, an array's end or the member
    // of the last key.
    template <class V>
    J* place(V&& v) {
        if (stack_.empty()) {
            root_ = J(std::forward<V>(v));
            return &root_;
        }
        J* top = stack_.back();
        if (top == list_) {
            item_ = J(std::forward<V>(v));
            return &item_;
        }
        if (top->is_array()) {
            auto& a = top->template get_ref<typename J::array_t&>();
            a.emplace_back(std::forward<V>(v));
            return &a.back();
        }
        *slot_ = J(std::forward<V>(v));
        return slot_;
    }

    void startObject() {
        markRaw();
        if (skipped(false)) return;
        enter();
        stack_.push_back(place(J::value_t::object));
        indexes_.emplace_back();
    }

    void startArray() {
        markRaw();
        if (skipped(true)) return;
        enter();
        // The list: a bare array, or the array at the end of the path of keys (`data` at the
        // top of an object, unless another path is given).
        bool isList = sink_ && (stack_.empty() || (stack_.size() == path_.size() && matched_ == path_.size()));
        J* a = place(J::value_t::array);
        stack_.push_back(a);
        indexes_.emplace_back();
        if (isList) {
            list_ = a;
            if (sink_->begin) sink_->begin();
        }
    }

    void endObject() {
        if (skip_) {
            skip_--;
            endSkipped();
            return;
        }
        close();
    }

    void endArray() {
        if (skip_) {
            skip_--;
            endSkipped();
            return;
        }
        if (stack_.back() == list_) list_ = nullptr;
        close();
    }

    void key() {
        if (skip_) return;
        const size_t d = stack_.size();
        if (d == 1 && (keep_ || raw_)) {
            std::string_view name = t_.substr(strBegin_, strEnd_ - strBegin_);
            if (!strPlain_) {
                decodeString(key_);
                name = key_;
            }
            bool kept = !keep_ || std::find(keep_->begin(), keep_->end(), name) != keep_->end();
            if (!kept) {
                skipNext_ = true;
                if (raw_) {
                    auto it = std::find(raw_->begin(), raw_->end(), name);
                    if (it != raw_->end()) {
                        rawIndex_ = static_cast<int>(it - raw_->begin());
                        rawBegin_ = std::string::npos;  // set by the value's first token
                    }
                }
                return;
            }
        }
        decodeString(key_);
        // A key at depth d replaces the chain below it; it extends the match of the list's
        // path when every open object above it lies on the path.
        if (sink_ && d - 1 <= matched_) matched_ = d - 1 < path_.size() && key_ == path_[d - 1] ? d : d - 1;
        if constexpr (!std::is_same_v<J, Json>) {
            slot_ = &(*stack_.back())[key_];  // a sorted object finds its keys by itself
        } else {
            Members& obj = members(stack_.back());
            auto& index = indexes_.back();
            size_t at = obj.size();
            if (index) {
                at = index->find(key_);
            } else {
                for (size_t i = 0; i < obj.size(); i++)
                    if (obj[i].first == key_) {
                        at = i;
                        break;
                    }
            }
            if (at == obj.size()) {
                if (obj.size() == obj.capacity()) grow(obj);
                obj.emplace_back(std::move(key_), J());
                key_.clear();
                if (index) index->add();
                else if (obj.size() >= kIndexFrom) index = std::make_unique<util::KeyIndex<Members>>(obj);
            }
            slot_ = &obj[at].second;
        }
    }

    // The first token of a value read past marks where its text begins.
    void markRaw() {
        if (rawIndex_ >= 0 && rawBegin_ == std::string::npos) rawBegin_ = tokBegin_;
    }

    void scalar(Tok tok) {
        markRaw();
        if (dropped()) {
            endSkipped();
            return;
        }
        if (keep_ && stack_.empty() && tok == Tok::String) {
            emitted(place(typename J::string_t()));
            return;
        }
        switch (tok) {
            case Tok::True: emitted(place(true)); break;
            case Tok::False: emitted(place(false)); break;
            case Tok::Null: emitted(place(nullptr)); break;
            case Tok::String: {
                typename J::string_t s;
                decodeString(s);
                emitted(place(std::move(s)));
                break;
            }
            default: emitted(place(number())); break;
        }
    }

    void emitted(J* at) {
        if (at == &item_) emit();
    }

    void close() {
        J* done = stack_.back();
        stack_.pop_back();
        indexes_.pop_back();
        if (done == &item_) emit();
    }

    void emit() {
        if constexpr (std::is_same_v<J, Json>) {
            sink_->item(std::move(item_));
            item_ = J();
        }
    }
};


template <class J>
void parseInto(std::string_view text, J& out, const ListSink* sink, const std::vector<std::string>& path,
               const std::vector<std::string>* keep = nullptr, const std::vector<std::string>* raw = nullptr,
               std::vector<std::string_view>* rawOut = nullptr) {
    J result;
    Reader<J> reader(text, result, sink, path, keep, raw, rawOut);
    reader.parse();
    out = std::move(result);
}

const std::vector<std::string> kDataPath = {"data"};

}  // namespace

void parseJSON(std::string_view text, nlohmann::json& out) { parseInto(text, out, nullptr, kDataPath); }
void parseJSON(std::string_view text, nlohmann::ordered_json& out) {
    parseInto(text, out, nullptr, kDataPath);
}

Json parseUserJSON(std::string_view text) { return parseJSON<Json>(text); }

Json parseJSONList(std::string_view text, const ListSink& sink) { return parseJSONList(text, sink, kDataPath); }

Json parseJSONList(std::string_view text, const ListSink& sink, const std::vector<std::string>& path) {
    Json out;
    parseInto(text, out, &sink, path);
    return out;
}

Json parseJSONMembers(std::string_view text, const std::vector<std::string>& keep, const std::vector<std::string>& raw,
                      std::vector<std::string_view>* rawOut) {
    std::vector<std::string_view> spans(raw.size());
    Json out;
    parseInto(text, out, nullptr, kDataPath, &keep, raw.empty() ? nullptr : &raw, &spans);
    if (rawOut) *rawOut = std::move(spans);
    return out;
}

bool readRawText(std::string_view raw, std::string& out) {
    if (raw.empty() || raw == "null") return true;
    if (raw[0] != '"') return false;
    out = std::move(parseJSON<Json>(raw).get_ref<std::string&>());
    return true;
}

namespace {

// Reads the whole text for its grammar; only a top value that is a number is converted.
void checkJSON(std::string_view text) {
    static const std::vector<std::string> none;
    Json out;
    parseInto(text, out, nullptr, kDataPath, &none);
}

}  // namespace

bool isJSON(std::string_view text) {
    try {
        checkJSON(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string compactJSONText(std::string_view text) {
    checkJSON(text);
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (inString) {
            out += c;
            if (c == '\\') out += text[++i];  // a well-formed text has the escaped byte
            else if (c == '"') inString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '"') inString = true;
        out += c;
    }
    return out;
}

size_t countListElements(std::string_view text) { return countListElements(text, kDataPath); }

size_t countListElements(std::string_view text, const std::vector<std::string>& path) {
    size_t depth = 0, listDepth = 0, commas = 0;
    size_t matched = 0;  // keys of the path whose objects are open (the top object holds the first)
    bool any = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (listDepth && depth == listDepth && c != ']' && c != ',' && c != ' ' && c != '\n' &&
            c != '\t' && c != '\r')
            any = true;
        switch (c) {
            case '"': {
                // The next key of the path, in the object that holds it: its value opens the next
                // object of the path, or the list at the path's end.
                if (!listDepth && !path.empty() && depth == matched + 1 && matched < path.size()) {
                    const std::string& key = path[matched];
                    size_t close = i + 1 + key.size();
                    if (close < text.size() && text[close] == '"' && text.compare(i + 1, key.size(), key) == 0) {
                        size_t j = text.find_first_not_of(" \t\r\n", close + 1);
                        if (j != std::string_view::npos && text[j] == ':') {
                            j = text.find_first_not_of(" \t\r\n", j + 1);
                            bool last = matched + 1 == path.size();
                            if (j != std::string_view::npos && text[j] == (last ? '[' : '{')) {
                                depth++;
                                if (last) listDepth = depth;
                                else matched++;
                                i = j;
                                continue;
                            }
                        }
                    }
                }
                // Skip the string, escapes included.
                for (i++; i < text.size() && text[i] != '"'; i++)
                    if (text[i] == '\\') i++;
                break;
            }
            case '[':
                if (depth == 0) listDepth = 1;
                [[fallthrough]];
            case '{':
                depth++;
                break;
            case ']':
            case '}':
                if (listDepth && depth == listDepth) return any ? commas + 1 : 0;
                if (depth) depth--;
                if (depth && matched >= depth) matched = depth - 1;
                break;
            case ',':
                if (listDepth && depth == listDepth) commas++;
                break;
            default:
                break;
        }
    }
    return 0;
}

}  // namespace zelk::api
