/*
 * Writes YAML, from a JSON value or from a run of emitter calls. A stack of open collections
 * guards the call order: a scalar or a new collection passes beginNode, which takes the pending
 * key or writes the dash or comma, and closing pops the stack. For a text, analyze finds which
 * styles can carry it and emitString picks one. The shared column, whitespace and indention fields
 * tell where the output stands, which lets writeIndent end a line late, when the next entry
 * starts. WriteYAML validates the value first, then sends the text out in chunks.
 */
#include "output/yaml_writer.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <vector>

#include <re2/re2.h>

#include "output/json_writer.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"
#include "util/decimal_text.hpp"

namespace zelk::output {

namespace {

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
        // A negative result marks bytes that do not decode; U+FFFD stands for them, so any text
        // can be compared.
        out.push_back(r < 0 ? 0xFFFD : r);
        i += len;
    }
    return out;
}

// Walks to the first differing character and decides there, so "a2" comes before "a10": at index 1
// the digit runs give 2 and 10. When no character differs, the shorter text comes first.
bool naturalLessRunes(const std::vector<int32_t>& ar, const std::vector<int32_t>& br) {
    bool digits = false;
    // Tells whether the last equal character was a digit. A letter against a non-letter then reads
    // as a number that ended early: "a1b" sorts before "a10". Otherwise the non-letter comes
    // first: "a1" before "ab".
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
        // Example: "100" and "12" differ at index 1, '0' against '2'. The equal '1' before them
        // seeds both values with 1, giving 100 and 12; without it 0 would be compared with 2 and
        // "100" would come first.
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
        // Equal values of different length, as in "a1" and "a01": the shorter run comes first.
        // With no digit on either side both runs are empty and the character codes decide.
        if (ai != bi) return ai < bi;
        return ar[i] < br[i];
    }
    return ar.size() < br.size();
}

// ---- plain-scalar resolution: would the unquoted text read back as something else? ----

// Every plain form that some reader takes for a null, boolean, number, time, merge key or
// value key: the YAML 1.1 types (with y/n, sexagesimal 12:30, 0b/0x/leading-0 integers and
// underscores), the 1.2 core schema (0o17, 1e3, .5) and the wider forms of lenient readers
// (one-digit time fields, any exponent). Quoting a text needlessly is harmless; the reverse
// changes data.
const re2::RE2& nonTextPattern() {
    // Built once, at the first call. It is used with FullMatch, so one of these forms must cover
    // the whole text: "12:30" matches, "12 apples" does not.
    static const re2::RE2 re(
        "~|null|Null|NULL"
        "|[yY]|yes|Yes|YES|[nN]|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
        "|[-+]?\\.(?:inf|Inf|INF)|[-+]?\\.(?:nan|NaN|NAN)"
        "|<<|="
        "|[-+]?0[bB][01_]+"
        "|[-+]?0[oO]?[0-7_]+"
        "|[-+]?0[xX][0-9a-fA-F_]+"
        "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])*(?:\\.[0-9_]*)?(?:[eE][-+]?[0-9]+)?"
        "|[-+]?\\.[0-9_]+(?:[eE][-+]?[0-9]+)?"
        "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}"
        "(?:(?:[Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}(?:\\.[0-9]*)?"
        "(?:[ \\t]*(?:Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?)?");
    return re;
}

// True when the text, written plain, reads back as a text.
bool plainReadsAsText(std::string_view s) {
    // Nothing at all after a key reads back as null, so an empty text needs quotes.
    if (s.empty()) return false;
    // Every non-text form starts with one of these.
    if (std::string_view("~nNyYtTfFoO<=+-.0123456789").find(s[0]) == std::string_view::npos) return true;
    if (re2::RE2::FullMatch(s, nonTextPattern())) return false;
    // Readers that drop underscores anywhere in a number ("1e_3").
    if (s.find('_') == std::string_view::npos) return true;
    // "1e_3" fails the first match, as the exponent takes no underscore, but becomes "1e3" here,
    // which matches and so is quoted.
    std::string bare;
    for (char c : s)
        if (c != '_') bare += c;
    return bare.empty() || !re2::RE2::FullMatch(bare, nonTextPattern());
}

// ---- text analysis: which styles can carry a text ----

bool isBreakAt(std::string_view s, size_t i) {
    // Besides line feed and carriage return these are U+0085 (C2 85) and U+2028 and U+2029 (E2 80
    // A8 and A9), which YAML 1.1 readers take as line ends.
    auto b = static_cast<unsigned char>(s[i]);
    if (b == '\n' || b == '\r') return true;
    if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return true;
    if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        auto b2 = static_cast<unsigned char>(s[i + 2]);
        return b2 == 0xA8 || b2 == 0xA9;
    }
    return false;
}

// Judges a character by its lead byte and, where a range is split, the bytes after it; a missing
// byte counts as 0. Tab, carriage return, C1 controls, surrogates, the byte order mark, U+FFFE and
// U+FFFF are refused. So are characters of four bytes, which makes analyze send a text with an
// emoji to double quotes.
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

// The bytes of the character at i (of a text checked to be UTF-8); a byte that begins none
// counts alone.
size_t widthAt(std::string_view s, size_t i) { return std::max<size_t>(util::sequenceLength(s, i), 1); }

struct Analysis {
    bool multiline = false;
    bool blockPlainAllowed = true;
    bool flowPlainAllowed = true;
    bool singleQuotedAllowed = true;
    bool blockAllowed = true;
};

// One pass over the characters notes spaces, line ends and indicators; the permissions are worked
// out after it. The loop steps by whole characters, so continuation bytes are not tested on their
// own.
Analysis analyze(std::string_view v) {
    Analysis a;
    if (v.empty()) {
        a.blockAllowed = false;
        return a;
    }
    bool blockIndicators = false, leadingSpace = false, leadingBreak = false, trailingSpace = false,
         trailingBreak = false, breakSpace = false, spaceBreak = false, previousSpace = false,
         previousBreak = false, lineBreaks = false, otherBreaks = false, special = false,
         flowIndicators = false;
    if (v.size() >= 3 && (v.substr(0, 3) == "---" || v.substr(0, 3) == "...")) blockIndicators = true;
    bool precededByWhitespace = true;
    for (size_t i = 0; i < v.size();) {
        size_t w = widthAt(v, i);
        // The end of the text counts as whitespace: "a:" gets quotes, as a key would be read
        // there, while "a:b" stays plain in a block collection.
        bool followedByWhitespace = i + w >= v.size() || v[i + w] == ' ' || v[i + w] == '\t';
        char c = v[i];
        if (std::string_view(",[]{}?:#").find(c) != std::string_view::npos) flowIndicators = true;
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
            // A '#' after a blank would start a comment: "a #b" is quoted, "a#b" is not.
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
            if (c != '\n') otherBreaks = true;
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
    // Quoted texts fold their line ends and readers turn a carriage return in a block into a
    // line feed: only double quotes with escapes keep such texts.
    if (lineBreaks) a.singleQuotedAllowed = false;
    if (otherBreaks) a.blockAllowed = false;
    if (leadingSpace || leadingBreak || trailingSpace || trailingBreak) a.blockPlainAllowed = false;
    // A line that begins with a space ("a\n b") may still be a block text. One that ends with a
    // space ("a \nb") may not, nor may a text that ends with one, so these go to double quotes.
    if (trailingSpace) a.blockAllowed = false;
    if (breakSpace) a.blockPlainAllowed = a.singleQuotedAllowed = false;
    if (spaceBreak || special) a.blockPlainAllowed = a.singleQuotedAllowed = false;
    if (spaceBreak || special) a.blockAllowed = false;
    if (lineBreaks) a.blockPlainAllowed = false;
    if (blockIndicators) a.blockPlainAllowed = false;
    // In a flow sequence a comma, bracket, brace, '?', ':' or '#' anywhere in the text rules out
    // the plain form, not just at its start or next to a blank.
    a.flowPlainAllowed = a.blockPlainAllowed && !flowIndicators;
    return a;
}

enum class Style { Plain, Single, Double, Literal };
// Where a node sits; decides how far its content is indented.
enum class Ctx { Root, SeqItem, MapValue, SimpleKey, ComplexKey, Flow };

constexpr size_t kYAMLChunk = 1u << 16;

[[noreturn]] void misuse(const char* what) { throw std::logic_error(std::string("yaml emitter: ") + what); }

}  // namespace

// The writer tracks its column like a YAML emitter, so indicators, indentation and line ends
// fall where a reader expects them.
struct YAMLEmitter::State {
    enum class Kind { Map, Seq, FlowSeq };
    struct Frame {
        Kind kind;
        int indent;
        // Entries begun; close writes {} or [] for a block collection that is still at 0.
        size_t count = 0;
        bool keyPending = false;  // a key is written and waits for its value
    };

    std::string out;
    // Null means no stream: flush does nothing and the whole text stays in out until Finish
    // returns it.
    std::ostream* w = nullptr;
    int step = 4;
    std::vector<Frame> frames;
    bool rootDone = false;
    std::string lineComment;  // written at the end of the current line
    bool afterLiteral = false;  // the line being written is a block text's last line
    bool keepsBreaks = false;   // that block text keeps its trailing line ends ("|+")

    int column = 0;
    // True when what was written last needs no blank after it; a token that asks for whitespace
    // gets a blank when this is false.
    bool whitespace = true;
    // True while the line holds nothing but indentation, dashes or the marks of a long key, so a
    // nested entry may start on it.
    bool indention = true;

    void flushIfLarge() {
        if (w && out.size() >= kYAMLChunk) flush();
    }
    void flush() {
        if (!w) return;
        util::writeAll(*w, out);
        out.clear();
    }

    void put(char c) {
        out += c;
        column++;
    }
    // The waiting comment goes out before the line feed. For a block text that is the line with
    // the '|', as the first break comes right after it.
    void putBreak() {
        if (!lineComment.empty()) {
            out += "  # ";
            out += lineComment;
            lineComment.clear();
        }
        out += '\n';
        column = 0;
        indention = true;
        afterLiteral = false;
    }
    void writeRaw(std::string_view s) {
        out.append(s);
        column += static_cast<int>(s.size());
    }
    void writeIndent(int indent) {
        if (indent < 0) indent = 0;
        // A line is ended only if something is on it already. After the "-" of a sequence at 0 the
        // column is 1, so a nested mapping at 2 pads to 2 and stays on the line; its second key
        // finds indention false and starts a new one.
        if (!indention || column > indent || (column == indent && !whitespace)) putBreak();
        while (column < indent) put(' ');
        whitespace = true;
    }
    void indicator(std::string_view ind, bool needWhitespace, bool isWhitespace, bool isIndention) {
        if (needWhitespace && !whitespace) put(' ');
        writeRaw(ind);
        whitespace = isWhitespace;
        indention = indention && isIndention;
    }

    // The enclosing indentation plus one level; -1 stands for the top. With a step of 4, a mapping
    // inside an item of a top sequence sits at 2, and the content of its values at 4 * ((2 + 4) /
    // 4) = 4.
    int increaseIndent(int indent, Ctx ctx, bool scalar) const {
        if (indent < 0) return scalar ? step : 0;
        // Content of a sequence item starts right after "- "; everything else aligns to
        // multiples of the indentation.
        if (ctx == Ctx::SeqItem) return indent + 2;
        return step * ((indent + step) / step);
    }

    // Starts a node in its parent: the dash of a sequence item, the comma of a flow item.
    // Returns the parent's indentation and the node's place.
    std::pair<int, Ctx> beginNode() {
        afterLiteral = false;
        if (frames.empty()) {
            if (rootDone) misuse("a document holds one value");
            rootDone = true;
            return {-1, Ctx::Root};
        }
        Frame& f = frames.back();
        switch (f.kind) {
            case Kind::Map:
                if (!f.keyPending) misuse("a mapping value needs a key first");
                f.keyPending = false;
                return {f.indent, Ctx::MapValue};
            case Kind::Seq:
                writeIndent(f.indent);
                indicator("-", true, false, true);
                f.count++;
                return {f.indent, Ctx::SeqItem};
            case Kind::FlowSeq:
                // The comma comes from the second item on; the blank after it is written by the
                // next scalar, giving [a, b].
                if (f.count++ > 0) indicator(",", false, false, false);
                return {f.indent, Ctx::Flow};
        }
        return {-1, Ctx::Root};
    }

    // Comments and empty lines stand between the entries of a block collection.
    void requireOwnLine(const char* what) const {
        if (!frames.empty() && (frames.back().keyPending || frames.back().kind == Kind::FlowSeq))
            misuse((std::string(what) + " cannot stand between a key and its value or in a flow sequence").c_str());
    }

    void flowEmpty(std::string_view open, std::string_view close) {
        indicator(open, true, true, false);
        indicator(close, false, false, false);
    }

    void key(std::string_view k) {
        if (frames.empty() || frames.back().kind != Kind::Map || frames.back().keyPending)
            misuse("a key belongs in a mapping, after the previous value");
        Frame& f = frames.back();
        f.count++;
        afterLiteral = false;
        int indent = f.indent;
        // A key over 128 bytes or with a line end is written in the long form: "? " and the key,
        // then ": " on a line of its own.
        bool simple = k.size() <= 128 && !analyze(k).multiline;
        writeIndent(indent);
        if (simple) {
            emitString(k, indent, increaseIndent(indent, Ctx::SimpleKey, true), Ctx::SimpleKey, TextStyle::Auto);
            // indention stays false here, so a collection under the key starts on a new line,
            // while a scalar follows after a blank.
            indicator(":", false, false, false);
        } else {
            indicator("?", true, false, true);
            emitString(k, indent, increaseIndent(indent, Ctx::ComplexKey, true), Ctx::ComplexKey, TextStyle::Auto);
            writeIndent(indent);
            indicator(":", true, false, true);
        }
        f.keyPending = true;
    }

    // parentIndent: the indentation of the enclosing collection (-1 at the top).
    void emitString(std::string_view s, int parentIndent, int scalarIndent, Ctx ctx, TextStyle forced) {
        // The steps below count on well-formed sequences when they read lead bytes, so bad bytes
        // are refused before them.
        if (!util::validUTF8(s)) throw Error("yaml: a text is not valid UTF-8");
        bool simpleKey = ctx == Ctx::SimpleKey;
        bool flow = ctx == Ctx::Flow;
        Analysis a = analyze(s);
        // First the wished style, then the steps down: plain to single to double quotes, block to
        // double quotes. "true" is double quoted at once, "a: b" ends in single quotes, and "a\tb"
        // loses both and ends in double quotes. The order matters, since the test for single
        // quotes must come after the one that may choose them.
        Style style;
        if (forced == TextStyle::DoubleQuoted) style = Style::Double;
        else if (s.find('\n') != std::string::npos) style = Style::Literal;
        else if (plainReadsAsText(s)) style = Style::Plain;
        else style = Style::Double;

        if (simpleKey && a.multiline) style = Style::Double;
        if (style == Style::Plain) {
            if (!(flow ? a.flowPlainAllowed : a.blockPlainAllowed)) style = Style::Single;
            if (s.empty() && simpleKey) style = Style::Single;
        }
        if (style == Style::Single && !a.singleQuotedAllowed) style = Style::Double;
        if (style == Style::Literal && (!a.blockAllowed || simpleKey || flow)) style = Style::Double;

        switch (style) {
            case Style::Plain: return writePlain(s);
            case Style::Single: return writeSingle(s);
            case Style::Double: return writeDouble(s);
            case Style::Literal: return writeLiteral(s, parentIndent, scalarIndent);
        }
    }

    void writePlain(std::string_view s) {
        // A plain text has no mark of its own, so the blank after "-", ":" or "," is added here.
        if (!s.empty() && !whitespace) put(' ');
        writeRaw(s);
        whitespace = false;
        indention = false;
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
                // No \N or \_: yaml-cpp reads them back as a single byte, not as UTF-8.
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

    // The text must not be empty, as size() - 1 is used as an index; emitString chooses this style
    // only for a text with a line feed.
    void writeLiteral(std::string_view s, int parentIndent, int indent) {
        indicator("|", true, false, false);
        keepsBreaks = false;
        // A text that starts with a blank or a line end needs an explicit indentation, counted
        // from the enclosing collection's (a sequence item's text sits 2 further in, not 4).
        if (!s.empty() && (s[0] == ' ' || isBreakAt(s, 0)))
            put(static_cast<char>('0' + (parentIndent < 0 ? indent : indent - parentIndent)));
        // Chomping: "-" strips a missing final line end, "+" keeps several.
        size_t last = s.size() - 1;
        // "a\nb" gets the minus, "a\n" neither sign, and "a\n\n" and a lone "\n" the plus.
        if (s[last] != '\n') {
            put('-');
        } else if (last == 0 || s[last - 1] == '\n') {
            put('+');
            keepsBreaks = true;
        }
        putBreak();
        // For a text of line ends alone the loop does not set this; left false, the next
        // writeIndent(0) would add one more line end, which "|+" makes part of the text.
        whitespace = true;
        bool breaks = true;
        for (size_t i = 0; i < s.size();) {
            if (s[i] == '\n') {
                putBreak();
                i++;
                breaks = true;
                continue;
            }
            size_t w = widthAt(s, i);
            // Indentation is written with the first character of a line, so empty lines get no
            // trailing blanks.
            if (breaks) writeIndent(indent);
            writeRaw(s.substr(i, w));
            i += w;
            indention = false;
            breaks = false;
        }
        afterLiteral = true;
    }

    void scalarText(std::string_view s, TextStyle style) {
        auto [parent, ctx] = beginNode();
        if (ctx == Ctx::Flow) emitString(s, parent, parent, ctx, style);
        else emitString(s, parent, increaseIndent(parent, ctx, true), ctx, style);
        flushIfLarge();
    }

    // Takes the text as it is, with no check or quotes, so it must already be valid plain YAML.
    void scalarPlain(std::string_view s) {
        beginNode();
        writePlain(s);
        flushIfLarge();
    }

    void open(Kind kind) {
        auto [parent, ctx] = beginNode();
        if (ctx == Ctx::Flow) misuse("a flow sequence holds scalars only");
        if (kind == Kind::FlowSeq) indicator("[", true, true, false);
        // A block collection has written nothing of its own yet, so close can still turn an empty
        // one into {} or [].
        frames.push_back(Frame{kind, increaseIndent(parent, ctx, false)});
    }

    void close(bool map) {
        if (frames.empty() || (frames.back().kind == Kind::Map) != map || frames.back().keyPending)
            misuse(map ? "EndMap without an open mapping" : "EndSeq without an open sequence");
        Frame f = frames.back();
        frames.pop_back();
        if (f.kind == Kind::FlowSeq) indicator("]", false, false, false);
        else if (f.count == 0) flowEmpty(map ? "{" : "[", map ? "}" : "]");
        flushIfLarge();
    }

    void tree(const Json& v, const YAMLTreeOptions& o);
    void treeString(const std::string& s, const YAMLTreeOptions& o);
};

namespace {

// JSON has no NaN or infinity, so its form throws on them where YAML has .nan, .inf and -.inf.
std::string floatForm(double f, bool jsonForm) {
    if (jsonForm) {
        if (!std::isfinite(f))
            throw Error(std::isnan(f) ? "json: unsupported value: NaN"
                                      : f > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
        return util::shortestGeneral(f);
    }
    if (std::isnan(f)) return ".nan";
    if (std::isinf(f)) return f > 0 ? ".inf" : "-.inf";
    // A float that prints like an integer keeps a point, so it reads back as a float.
    std::string s = util::shortestGeneral(f);
    // An exponent also marks a float, so only a result with neither a point nor an exponent gets
    // ".0": "2" becomes "2.0".
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

void YAMLEmitter::State::treeString(const std::string& s, const YAMLTreeOptions& o) {
    // The JSON form replaces bytes that are not UTF-8.
    if (o.jsonForm && !util::validUTF8(s)) return scalarText(util::toValidUTF8(s), TextStyle::Auto);
    scalarText(s, TextStyle::Auto);
}

void YAMLEmitter::State::tree(const Json& v, const YAMLTreeOptions& o) {
    switch (v.type()) {
        case Json::value_t::object: {
            open(Kind::Map);
            struct Entry {
                std::string text;  // the key as it is written
                std::vector<int32_t> runes;
                const Json* value;
            };
            std::vector<Entry> entries;
            entries.reserve(v.size());
            for (auto it = v.begin(); it != v.end(); ++it)
                entries.push_back(Entry{o.jsonForm ? util::toValidUTF8(it.key()) : it.key(), {}, &it.value()});
            if (o.naturalKeyOrder) {
                // Decoded once per key, not in each comparison. The stable sort keeps the object's
                // order for keys that compare equal.
                for (auto& e : entries) e.runes = runes(e.text);
                std::stable_sort(entries.begin(), entries.end(),
                                 [](const Entry& a, const Entry& b) { return naturalLessRunes(a.runes, b.runes); });
            }
            for (const auto& e : entries) {
                key(e.text);
                tree(*e.value, o);
            }
            return close(true);
        }
        case Json::value_t::array:
            open(Kind::Seq);
            for (const auto& item : v) tree(item, o);
            return close(false);
        case Json::value_t::string:
            return treeString(v.get_ref<const std::string&>(), o);
        case Json::value_t::boolean:
            return scalarPlain(v.get<bool>() ? "true" : "false");
        case Json::value_t::number_integer:
            // Through a double, an integer past 2^53 may change: 9007199254740993 becomes
            // 9007199254740992.
            if (o.jsonForm) return scalarPlain(util::shortestGeneral(static_cast<double>(v.get<int64_t>())));
            return scalarPlain(std::to_string(v.get<int64_t>()));
        case Json::value_t::number_unsigned:
            if (o.jsonForm) return scalarPlain(util::shortestGeneral(static_cast<double>(v.get<uint64_t>())));
            return scalarPlain(std::to_string(v.get<uint64_t>()));
        case Json::value_t::number_float:
            return scalarPlain(floatForm(v.get<double>(), o.jsonForm));
        case Json::value_t::binary: {
            // A number kept as its text goes through a double, as every number does here; one
            // past the doubles has none and is written as sent.
            if (!util::isNumberText(v)) throw Error("json: unsupported type: binary");
            if (const std::optional<double> f = util::numberTextDouble(v)) return scalarPlain(floatForm(*f, o.jsonForm));
            return scalarPlain(std::string(util::numberTextOf(v)));
        }
        default:
            return scalarPlain("null");
    }
}

YAMLEmitter::YAMLEmitter(int indent, std::ostream* w) : s_(std::make_unique<State>()) {
    // A step of 0 would divide by zero in increaseIndent.
    s_->step = indent < 1 ? 1 : indent;
    s_->w = w;
    // flushIfLarge runs after a node, so the buffer may pass the chunk size before it is emptied;
    // twice the size leaves room for that.
    if (w) s_->out.reserve(2 * kYAMLChunk);
}

YAMLEmitter::~YAMLEmitter() = default;

void YAMLEmitter::BeginMap() { s_->open(State::Kind::Map); }
void YAMLEmitter::EndMap() { s_->close(true); }
void YAMLEmitter::BeginSeq() { s_->open(State::Kind::Seq); }
void YAMLEmitter::BeginFlowSeq() { s_->open(State::Kind::FlowSeq); }
void YAMLEmitter::EndSeq() { s_->close(false); }
void YAMLEmitter::Key(std::string_view key) { s_->key(key); }
void YAMLEmitter::Text(std::string_view s, TextStyle style) { s_->scalarText(s, style); }
void YAMLEmitter::Plain(std::string_view s) { s_->scalarPlain(s); }
void YAMLEmitter::Bool(bool b) { s_->scalarPlain(b ? "true" : "false"); }
void YAMLEmitter::Int(int64_t i) { s_->scalarPlain(std::to_string(i)); }
void YAMLEmitter::Tree(const Json& v, const YAMLTreeOptions& o) { s_->tree(v, o); }

// Writes each line of the text as a comment at the open collection's indentation; an empty line
// becomes a bare "#", so "a\n" gives two lines.
void YAMLEmitter::Comment(std::string_view text) {
    State& s = *s_;
    s.requireOwnLine("a comment");
    int indent = s.frames.empty() ? 0 : s.frames.back().indent;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        s.writeIndent(indent);
        s.writeRaw(line.empty() ? "#" : "# ");
        s.writeRaw(line);
        s.whitespace = false;
        s.indention = false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

// Holds the text back until putBreak ends the line, so it may be given before or after a one-line
// value; two on one line are joined by "; ".
void YAMLEmitter::LineComment(std::string_view text) {
    // After a block text the line being written is the text's own last line.
    if (s_->afterLiteral) misuse("give a line comment before a text that may span lines");
    if (text.find('\n') != std::string_view::npos) misuse("a line comment is one line");
    if (!s_->lineComment.empty()) s_->lineComment += "; ";
    s_->lineComment += text;
}

void YAMLEmitter::BlankLine() {
    State& s = *s_;
    s.requireOwnLine("an empty line");
    // An empty line right after a "|+" text would become part of it.
    if (s.afterLiteral && s.keepsBreaks) return;
    // First ends the line in progress, if there is one; the second break is the empty line itself.
    if (!(s.column == 0 && s.indention)) s.putBreak();
    s.putBreak();
    // Otherwise the next writeIndent(0) would add a second empty line.
    s.whitespace = true;
}

std::string YAMLEmitter::Finish() {
    State& s = *s_;
    if (!s.frames.empty()) misuse("a collection is still open");
    s.writeIndent(0);  // ends the last line
    s.flush();
    // Empty when a stream is set, as flush has written and cleared the buffer.
    return std::move(s.out);
}

bool naturalLess(std::string_view a, std::string_view b) { return naturalLessRunes(runes(a), runes(b)); }

std::string EncodeYAML(const Json& v) {
    YAMLEmitter e(4);
    e.Tree(v);
    return e.Finish();
}

void WriteYAML(std::ostream& w, const Json& v) {
    // Has to come first, because the emitter sends out full chunks on the way and an error in
    // mid-value would leave half a document.
    validateJSON(v);  // nothing is written when the value cannot be encoded
    YAMLEmitter e(4, &w);
    e.Tree(v);
    e.Finish();
}

}  // namespace zelk::output
