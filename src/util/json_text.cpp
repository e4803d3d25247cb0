/*
 * Turns JSON values into text, whole as a string, streamed in chunks, or built piece by piece, and
 * gives plain readings of single values. Encoder walks a value recursively and appends to a Sink,
 * which passes its buffer on to a stream when it has one. JSONTextWriter writes the same layout
 * from separate calls, and JSONListText uses it to gather a list in blocks for later output. The
 * functions that write a value to a stream check it first, so a value that can't be written is
 * refused before output starts. Numbers kept as text travel as binary values with
 * NumberTextSubtype, and the helpers near the end recognise, convert and describe them.
 */
#include "util/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/memory.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
#include "util/decimal_text.hpp"
#include "util/numtext.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::util {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
// Size at which a Sink with a stream writes out its buffer: 65536 bytes. The streaming functions
// reserve twice this, so text that runs past the mark before the next flush usually fits without
// reallocating.
constexpr size_t kChunk = 1u << 16;

// The bytes a JSON text holds as they are: ASCII but control characters, the quote and the
// backslash, and under escapeHTML not "<", ">" and "&" either.
struct PlainBytes {
    // Bytes from 0x80 up stay false in both tables, which sends them to the UTF-8 decoding in
    // appendString.
    bool html[256] = {};
    bool all[256] = {};
    constexpr PlainBytes() {
        for (int b = 0x20; b < 0x80; b++) {
            all[b] = b != '"' && b != '\\';
            html[b] = all[b] && b != '<' && b != '>' && b != '&';
        }
    }
};
constexpr PlainBytes kPlainBytes;

// Appends s quoted and escaped. Plain bytes are not copied one by one: `start` marks the first
// byte not yet copied, and the run from there to i is appended in one go when an escape interrupts
// it or the text ends. Each branch that writes an escape must therefore move `start` past the
// bytes it replaced, or they would appear twice.
void appendString(std::string& out, std::string_view s, bool escapeHTML, bool repair) {
    out += '"';
    const bool* plain = escapeHTML ? kPlainBytes.html : kPlainBytes.all;
    size_t start = 0;
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        auto b = static_cast<unsigned char>(s[i]);
        if (plain[b]) {
            ++i;
            continue;
        }
        if (b < 0x80) {
            out.append(s.data() + start, i - start);
            switch (b) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    out += "\\u00";
                    out += hexDigits[b >> 4];
                    out += hexDigits[b & 0xF];
            }
            start = ++i;
            continue;
        }
        size_t len = 0;
        int32_t r = decodeRune(s, i, len);
        if (r < 0) {
            if (!repair) checkUTF8Text(s, "a JSON text");
            out.append(s.data() + start, i - start);
            out += "\\ufffd";
            start = ++i;
            continue;
        }
        // Valid inside JSON strings, but older JavaScript treats these two as line ends, so they
        // are escaped whatever escapeHTML says. Other multi-byte characters just extend the
        // current run.
        if (r == 0x2028 || r == 0x2029) {
            out.append(s.data() + start, i - start);
            out += r == 0x2028 ? "\\u2028" : "\\u2029";
            start = i + len;
        }
        i += len;
    }
    out.append(s.data() + start, n - start);
    out += '"';
}

[[noreturn]] void unsupportedFloat(double f) {
    throw Error(std::isnan(f) ? "json: unsupported value: NaN"
                              : f > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
}

void appendFloat(std::string& out, double f) {
    // JSON has no spelling for NaN or the infinities, so they are an error, not a null.
    if (!std::isfinite(f)) unsupportedFloat(f);
    appendJSONNumber(out, f);
}

// A number kept as its text (NumberTextSubtype): the text as written, or the nearest double
// where integers too pass through one. Any other binary value is no JSON.
template <class J>
void appendNumberText(std::string& out, const J& v, bool asDouble) {
    const auto& bin = v.get_binary();
    // The subtype is what tells a number's text from real binary data, so it is tested before the
    // bytes are taken as text.
    if (!bin.has_subtype() || bin.subtype() != NumberTextSubtype) throw Error("json: unsupported type: binary");
    const std::string_view text(reinterpret_cast<const char*>(bin.data()), bin.size());
    double f = 0;
    // When the text doesn't read as a double, control falls through and the digits are written as
    // they stand, even with asDouble set.
    if (asDouble && readFloatText(text, f) == FloatText::Read) return appendFloat(out, f);  // none past the doubles
    out.append(text);
}

// With asDouble the integer is rounded to the nearest double first: 9007199254740993 is then
// written as the double 9007199254740992. Otherwise the digits are exact.
template <class Int>
void appendInt(std::string& out, Int i, bool asDouble) {
    if (asDouble) return appendFloat(out, static_cast<double>(i));
    // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20 characters
    // each, so to_chars can't run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
}

// Output buffer that hands full chunks to a stream when it has one.
struct Sink {
    std::string buf;
    std::ostream* w = nullptr;
    void maybeFlush() {
        if (w && buf.size() >= kChunk) flush();
    }
    void flush() {
        // Without a stream the buffer is the result itself and must not be cleared, which is why
        // encodeAny can use the same Encoder.
        if (!w) return;
        writeAll(*w, buf);
        buf.clear();
    }
};

template <class J>
class Encoder {
public:
    // Keeps references to both arguments, so the sink and the options must outlive the encoder.
    Encoder(Sink& sink, const JSONTextOptions& o) : sink_(sink), o_(o) {}

    // Writes v, whose own brackets stand at `depth`; its members or elements go one level deeper.
    // Text is appended after whatever the sink already holds, with no line break before the first
    // character, so the caller places the value.
    void encode(const J& v, int depth) {
        // The reference stays good across flushes, because a flush clears the string and does not
        // replace it.
        std::string& out = sink_.buf;
        switch (v.type()) {
            case J::value_t::null:
            case J::value_t::discarded: out += "null"; return;
            case J::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; return;
            case J::value_t::number_integer: return appendInt(out, v.template get<int64_t>(), o_.numbersAsDoubles);
            case J::value_t::number_unsigned: return appendInt(out, v.template get<uint64_t>(), o_.numbersAsDoubles);
            case J::value_t::number_float: return appendFloat(out, v.template get<double>());
            case J::value_t::string: return appendString(out, v.template get_ref<const std::string&>(), o_.escapeHTML, o_.repair);
            case J::value_t::binary: return appendNumberText(out, v, o_.numbersAsDoubles);
            case J::value_t::array: {
                // Empty containers return early, since the general path would put a line break
                // between the brackets when indenting.
                if (v.empty()) {
                    out += "[]";
                    return;
                }
                out += '[';
                bool first = true;
                for (const auto& item : v) {
                    if (!first) out += ',';
                    first = false;
                    newline(depth + 1);
                    encode(item, depth + 1);
                    // Flushing after an element keeps a long array from building up in memory.
                    // Object members have no such step of their own here, so an object's text
                    // waits for an array element inside it or for the caller's flush.
                    sink_.maybeFlush();
                }
                newline(depth);
                out += ']';
                return;
            }
            case J::value_t::object: {
                if (v.empty()) {
                    out += "{}";
                    return;
                }
                out += '{';
                if (o_.sortKeys) {
                    // Sorts iterators, not members, so no value is copied and v keeps its order.
                    // Keys compare byte by byte, which puts "B" before "a".
                    std::vector<typename J::const_iterator> members;
                    members.reserve(v.size());
                    for (auto it = v.begin(); it != v.end(); ++it) members.push_back(it);
                    std::sort(members.begin(), members.end(),
                              [](const auto& a, const auto& b) { return a.key() < b.key(); });
                    for (size_t i = 0; i < members.size(); i++) member(members[i].key(), members[i].value(), i == 0, depth);
                } else {
                    bool first = true;
                    for (auto it = v.begin(); it != v.end(); ++it) {
                        member(it.key(), it.value(), first, depth);
                        first = false;
                    }
                }
                newline(depth);
                sink_.buf += '}';
                return;
            }
        }
    }

    void newline(int depth) {
        if (!o_.indent) return;
        sink_.buf += '\n';
        // Two spaces a level: depth 2 gives four.
        sink_.buf.append(static_cast<size_t>(depth) * 2, ' ');
    }

private:
    Sink& sink_;
    const JSONTextOptions& o_;

    void member(const std::string& key, const J& value, bool first, int depth) {
        name(key, first, depth);
        encode(value, depth + 1);
    }

public:
    // The start of an object member inside an object at `depth`, up to its value.
    void name(const std::string& key, bool first, int depth) {
        // `first` is the caller's to track; a wrong value would lose a comma or add one.
        if (!first) sink_.buf += ',';
        newline(depth + 1);
        appendString(sink_.buf, key, o_.escapeHTML, o_.repair);
        sink_.buf += o_.indent ? ": " : ":";
    }

    // A list at `depth` as encode writes it, made one element at a time by item(i).
    void list(size_t n, const std::function<J(size_t)>& item, int depth) {
        if (n == 0) {
            sink_.buf += "[]";
            return;
        }
        sink_.buf += '[';
        for (size_t i = 0; i < n; i++) {
            if (i) sink_.buf += ',';
            newline(depth + 1);
            // The element exists only while it is encoded, so the list is never held whole.
            encode(item(i), depth + 1);
            sink_.maybeFlush();
        }
        newline(depth);
        sink_.buf += ']';
    }
};

// Whether every text of v (strings and member names) is UTF-8.
template <class J>
bool allText(const J& v) {
    switch (v.type()) {
        case J::value_t::string: return validUTF8(v.template get_ref<const std::string&>());
        case J::value_t::array:
            for (const auto& item : v)
                if (!allText(item)) return false;
            return true;
        case J::value_t::object:
            for (auto it = v.begin(); it != v.end(); ++it)
                if (!validUTF8(it.key()) || !allText(it.value())) return false;
            return true;
        default: return true;
    }
}

// Throws checkUTF8Text's error for the first text of v that is not UTF-8, named by the member
// that holds it ("member \"vars.K\"", "member \"items[2]\"", "the name of a member of \"vars\"").
template <class J>
void refuseText(const J& v, const std::string& at) {
    // An empty path means v itself is the text, so it has no member to be named by.
    auto where = [&](const std::string& path) { return path.empty() ? std::string("the JSON text") : "member " + quote(path); };
    switch (v.type()) {
        case J::value_t::string: return checkUTF8Text(v.template get_ref<const std::string&>(), where(at));
        case J::value_t::array: {
            size_t i = 0;
            for (const auto& item : v) refuseText(item, at + "[" + std::to_string(i++) + "]");
            return;
        }
        case J::value_t::object:
            for (auto it = v.begin(); it != v.end(); ++it) {
                checkUTF8Text(it.key(), at.empty() ? std::string("the name of a member") : "the name of a member of " + quote(at));
                // The path grows on the way down: for {"vars":{"K":...}} it is empty, then "vars",
                // then "vars.K", while an array adds its index in brackets.
                refuseText(it.value(), at.empty() ? it.key() : at + "." + it.key());
            }
            return;
        default: return;
    }
}

// Under the strict rule (no repair), refuses a value holding a text that is not UTF-8 before
// any of it is written, naming where the text stands.
template <class J>
void checkText(const J& v, const JSONTextOptions& o) {
    // allText builds no paths, so a good value costs one plain walk; the slower refuseText runs
    // only once something is known to be wrong.
    if (!o.repair && !allText(v)) refuseText(v, "");
}

// Encodes into a sink without a stream, so the whole text stays in its buffer. Numbers are not
// checked beforehand: an unsupported one throws halfway and the partial text is dropped with the
// sink.
template <class J>
std::string encodeAny(const J& v, const JSONTextOptions& o) {
    checkText(v, o);
    Sink sink;
    Encoder<J>(sink, o).encode(v, 0);
    return std::move(sink.buf);
}

}  // namespace

std::string encodeJSON(const nlohmann::ordered_json& v, const JSONTextOptions& o) { return encodeAny(v, o); }
std::string encodeJSON(const nlohmann::json& v, const JSONTextOptions& o) { return encodeAny(v, o); }

// Walks v and throws the error that encoding would throw for a non-finite float or for binary that
// is not a number's text. It does not look at strings, which is checkText's part.
void checkJSON(const nlohmann::ordered_json& v) {
    switch (v.type()) {
        case nlohmann::ordered_json::value_t::number_float:
            if (double f = v.get<double>(); !std::isfinite(f)) unsupportedFloat(f);
            return;
        case nlohmann::ordered_json::value_t::binary: {
            std::string ignored;
            // Called just for its check of the subtype; the text it appends is thrown away.
            appendNumberText(ignored, v, false);
            return;
        }
        case nlohmann::ordered_json::value_t::array:
        case nlohmann::ordered_json::value_t::object:
            for (const auto& item : v) checkJSON(item);
            return;
        default: return;
    }
}

void writeJSON(std::ostream& w, const nlohmann::ordered_json& v, const JSONTextOptions& o) {
    // Both checks must come before encoding, because the sink may flush long before the end and
    // written bytes can't be taken back.
    checkJSON(v);
    checkText(v, o);
    Sink sink;
    sink.w = &w;
    sink.buf.reserve(2 * kChunk);
    Encoder<nlohmann::ordered_json>(sink, o).encode(v, 0);
    sink.flush();
}

// Calls item twice for each index, first to check and then to write, so that no element needs to
// be kept. item must give the same value both times: a second answer that can't be written would
// fail after part of the list may have gone out.
void writeJSONList(std::ostream& w, size_t n, const std::function<nlohmann::ordered_json(size_t)>& item,
                   const JSONTextOptions& o) {
    for (size_t i = 0; i < n; i++) {
        const nlohmann::ordered_json element = item(i);
        checkJSON(element);
        checkText(element, o);
    }
    Sink sink;
    sink.w = &w;
    sink.buf.reserve(2 * kChunk);
    Encoder<nlohmann::ordered_json>(sink, o).list(n, item, 0);
    sink.flush();
}

namespace {

// Checks the object that holds a list as its member `key`: it must have that member.
void checkListHolder(const nlohmann::ordered_json& object, const std::string& key, const JSONTextOptions& o) {
    if (!object.is_object() || !object.contains(key)) throw Error("json: no member " + key + " to hold the list");
    // The whole object is checked, including the value under `key` that the list will replace.
    checkJSON(object);
    checkText(object, o);
}

// Writes the object, the value of its member `key` by writeList (into the sink's text at depth 1).
void writeListHolder(std::ostream& w, const nlohmann::ordered_json& object, const std::string& key,
                     const JSONTextOptions& o, const std::function<void(Sink&)>& writeList) {
    Sink sink;
    sink.w = &w;
    sink.buf.reserve(2 * kChunk);
    Encoder<nlohmann::ordered_json> enc(sink, o);
    sink.buf += '{';
    bool first = true;
    // Members keep the object's own order here; sortKeys takes effect only inside the values that
    // encode writes.
    for (auto it = object.begin(); it != object.end(); ++it, first = false) {
        enc.name(it.key(), first, 0);
        if (it.key() == key) writeList(sink);
        else enc.encode(it.value(), 1);
        sink.maybeFlush();
    }
    // The line break needs no test for an empty object, since checkListHolder has made sure of at
    // least one member.
    enc.newline(0);
    sink.buf += '}';
    sink.flush();
}

}  // namespace

void writeJSONWithList(std::ostream& w, const nlohmann::ordered_json& object, const std::string& key, size_t n,
                       const std::function<nlohmann::ordered_json(size_t)>& item, const JSONTextOptions& o) {
    // Wraps each returned value in a writer call, so the overload below runs both passes:
    // JSONTextWriter::value checks on the first and writes on the second.
    writeJSONWithList(
        w, object, key, n, [&item](size_t i, JSONTextWriter& writer) { writer.value(item(i)); }, o);
}

void writeJSONWithList(std::ostream& w, const nlohmann::ordered_json& object, const std::string& key, size_t n,
                       const std::function<void(size_t, JSONTextWriter&)>& item, const JSONTextOptions& o) {
    checkListHolder(object, key, o);
    // Each element once to see that it can be written, then for good.
    for (size_t i = 0; i < n; i++) {
        // A writer with no output accepts the same calls but only checks texts and numbers. item
        // therefore runs twice for each index and must make the same calls each time.
        JSONTextWriter check(o);
        item(i, check);
    }
    writeListHolder(w, object, key, o, [&](Sink& sink) {
        // The writer appends straight to the sink's buffer. Flushing between elements does not
        // disturb it, as commas and indentation come from its own record of open containers, not
        // from the text.
        JSONTextWriter list(sink.buf, o, 1);
        list.beginArray();
        for (size_t i = 0; i < n; i++) {
            item(i, list);
            sink.maybeFlush();
        }
        list.endArray();
    });
}

// Appends to `out`, which must outlive the writer. `depth` is the level at which the first value
// stands, so that nested output lines up with the text around it.
JSONTextWriter::JSONTextWriter(std::string& out, const JSONTextOptions& o, int depth)
    : out_(&out), o_(o), depth_(depth) {}

// A null out_ selects checking: nothing is written and open containers are not tracked, while
// texts and non-finite numbers are still refused.
JSONTextWriter::JSONTextWriter(const JSONTextOptions& o) : out_(nullptr), o_(o), depth_(0) {}

void JSONTextWriter::newline(size_t depth) {
    if (!o_.indent) return;
    *out_ += '\n';
    // Adds the containers opened by this writer to its starting level: with depth_ 1 and one open
    // array, an element is indented by four spaces.
    out_->append((static_cast<size_t>(depth_) + depth) * 2, ' ');
}

// Runs before each value. In an array it adds the comma and line break; in an object key() has
// already done so, and outside a container nothing separates values.
void JSONTextWriter::element() {
    if (open_.empty() || !open_.back().array) return;
    if (!open_.back().empty) *out_ += ',';
    open_.back().empty = false;
    newline(open_.size());
}

void JSONTextWriter::begin(bool array) {
    if (!out_) return;
    // Must come before the push, so that the comma and indentation belong to the enclosing
    // container and not to the one being opened.
    element();
    *out_ += array ? '[' : '{';
    open_.push_back({array, true});
}

// Needs a matching begin, since open_.back() requires an open container.
void JSONTextWriter::end() {
    if (!out_) return;
    Open last = open_.back();
    open_.pop_back();
    // Runs after the pop, so the closing bracket lines up with the line that opened the container.
    // An empty one stays as [] or {}.
    if (!last.empty) newline(open_.size());
    *out_ += last.array ? ']' : '}';
}

// Call it inside an open object, and follow it with exactly one value. The separator is written
// here, so the value's own element() call adds nothing.
void JSONTextWriter::key(std::string_view name) {
    if (!out_) {
        if (!o_.repair) checkUTF8Text(name, "a JSON member name");
        return;
    }
    if (!open_.back().empty) *out_ += ',';
    open_.back().empty = false;
    newline(open_.size());
    appendString(*out_, name, o_.escapeHTML, o_.repair);
    *out_ += o_.indent ? ": " : ":";
}

void JSONTextWriter::null() {
    if (!out_) return;
    element();
    *out_ += "null";
}

void JSONTextWriter::boolean(bool b) {
    if (!out_) return;
    element();
    *out_ += b ? "true" : "false";
}

void JSONTextWriter::number(int64_t i) {
    // A 64-bit integer can always be written, so checking has nothing to do, even when it would
    // pass through a double.
    if (!out_) return;
    element();
    appendInt(*out_, i, o_.numbersAsDoubles);
}

void JSONTextWriter::number(uint64_t i) {
    if (!out_) return;
    element();
    appendInt(*out_, i, o_.numbersAsDoubles);
}

void JSONTextWriter::number(double f) {
    if (!out_) {
        if (!std::isfinite(f)) unsupportedFloat(f);
        return;
    }
    element();
    appendFloat(*out_, f);
}

void JSONTextWriter::string(std::string_view s) {
    if (!out_) {
        if (!o_.repair) checkUTF8Text(s, "a JSON text");
        return;
    }
    element();
    appendString(*out_, s, o_.escapeHTML, o_.repair);
}

void JSONTextWriter::value(const nlohmann::ordered_json& v) {
    if (!out_) {
        checkJSON(v);
        return checkText(v, o_);
    }
    element();
    Sink sink;
    // Lends the text to a sink so that Encoder appends to it without a copy. The sink has no
    // stream, so its flushes do nothing and earlier text stays in place.
    sink.buf.swap(*out_);
    try {
        Encoder<nlohmann::ordered_json>(sink, o_).encode(v, depth_ + static_cast<int>(open_.size()));
    } catch (...) {
        // Hands the text back on failure too; otherwise the caller's string would be left empty.
        out_->swap(sink.buf);
        throw;
    }
    out_->swap(sink.buf);
}

JSONListText::JSONListText(const JSONTextOptions& o, int depth) : o_(o), depth_(depth) {}

namespace {

// The blocks of a list's text: the first of a size a short list fills, each next one twice the
// last up to a few large pages. An element is encoded into the block being filled; a new block
// starts when the room left is small, so an element rarely moves a block (a larger one only
// makes its block grow).
constexpr size_t kFirstBlock = 256u << 10, kLargestBlock = 4u << 20, kBlockRoom = 16u << 10;

}  // namespace

void JSONListText::add(const nlohmann::ordered_json& item) {
    add([&item](JSONTextWriter& w) { w.value(item); });
}

void JSONListText::add(const std::function<void(JSONTextWriter&)>& write) {
    // Starts a block when less than 16 KiB is left. Capacities run from about 256 KiB through 512
    // KiB, 1 MiB and 2 MiB to 4 MiB, and stay there.
    if (last_.capacity() - last_.size() < kBlockRoom) {
        // Computed before last_ is moved away, because the new size depends on the old capacity.
        size_t next = blocks_.empty() && last_.empty() ? kFirstBlock : std::min(2 * last_.capacity(), kLargestBlock);
        if (!last_.empty()) blocks_.push_back(std::move(last_));
        last_ = std::string();
        last_.reserve(next);
        // Filled at once: fewer, larger pages make that cheaper.
        platform::preferLargePages(last_.data(), last_.capacity());
    }
    Sink sink;
    sink.buf = std::move(last_);
    Encoder<nlohmann::ordered_json> enc(sink, o_);
    // The first element brings the opening bracket and later ones the comma, so the blocks joined
    // in order form the list; write() adds the closing bracket.
    sink.buf += count_ ? ',' : '[';
    enc.newline(depth_ + 1);
    // Starts one level below the list with nothing open, so it adds no separator of its own.
    // Encoding happens here, so a value that can't be written throws during add, before a stream
    // is involved.
    JSONTextWriter element(sink.buf, o_, depth_ + 1);
    write(element);
    count_++;
    last_ = std::move(sink.buf);
}

void JSONListText::clear() {
    blocks_.clear();
    last_ = std::string();
    // With the count at zero the next add opens a new list with "[".
    count_ = 0;
}

// Finishes the list, writes its blocks in order and then clears it. A second call without new
// elements would write "[]".
void JSONListText::write(std::ostream& w) {
    if (count_ == 0) {
        last_ = "[]";
    } else {
        Sink sink;
        sink.buf = std::move(last_);
        Encoder<nlohmann::ordered_json>(sink, o_).newline(depth_);
        sink.buf += ']';
        last_ = std::move(sink.buf);
    }
    for (const auto& b : blocks_) writeAll(w, b);
    writeAll(w, last_);
    clear();
}

void writeJSONWithList(std::ostream& w, const nlohmann::ordered_json& object, const std::string& key,
                       JSONListText& list, const JSONTextOptions& o) {
    checkListHolder(object, key, o);
    writeListHolder(w, object, key, o, [&](Sink& sink) {
        // The list goes directly to w, past the sink, so the text before it, including its key,
        // must be written out first. The list keeps the options and depth it was made with; depth
        // 1 matches the place it takes here.
        sink.flush();
        list.write(w);
    });
}

bool isNumberText(const nlohmann::ordered_json& v) {
    if (!v.is_binary()) return false;
    const auto& bin = v.get_binary();
    return bin.has_subtype() && bin.subtype() == NumberTextSubtype;
}

// The view points into v's own bytes and must not outlive v or a change to it. Anything but a
// number's text gives an empty view.
std::string_view numberTextOf(const nlohmann::ordered_json& v) {
    if (!isNumberText(v)) return {};
    const auto& bin = v.get_binary();
    return {reinterpret_cast<const char*>(bin.data()), bin.size()};
}

bool isNumber(const nlohmann::ordered_json& v) { return v.is_number() || isNumberText(v); }

// Gives nothing both for a value that is not a number's text and for a text that doesn't read as a
// double; callers that must tell these apart test isNumberText first.
std::optional<double> numberTextDouble(const nlohmann::ordered_json& v) {
    double f = 0;
    if (!isNumberText(v) || readFloatText(numberTextOf(v), f) != FloatText::Read) return std::nullopt;
    return f;
}

nlohmann::ordered_json plainNumber(const nlohmann::ordered_json& v) {
    if (!isNumberText(v)) return v;
    // Throws when the text has no double, unlike plainNumbers, which leaves such a number as its
    // text.
    return rec::read_number_text(v);
}

std::string plainJSON(const nlohmann::ordered_json& v) { return encodeJSON(plainNumbers(v), {.escapeHTML = false}); }

// Strings come back without quotes and null as "<nil>". A number's text that reads as a double is
// shown in the shortest general form; one that doesn't is shown as written.
std::string plainForm(const nlohmann::ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "<nil>";
    const nlohmann::ordered_json n = plainNumbers(v);
    if (n.is_number_float()) return shortestGeneral(n.get<double>());
    return plainJSON(n);
}

nlohmann::ordered_json plainNumbers(const nlohmann::ordered_json& v) {
    if (!v.is_structured()) return numberTextDouble(v) ? plainNumber(v) : v;
    nlohmann::ordered_json out = v;
    // Walks the copy with a work list. The pointers stay valid because scalars are replaced in
    // place and no container gains or loses members.
    std::vector<nlohmann::ordered_json*> todo{&out};
    while (!todo.empty()) {
        nlohmann::ordered_json* at = todo.back();
        todo.pop_back();
        for (auto& e : *at) {
            if (e.is_structured()) todo.push_back(&e);
            else if (const std::optional<double> f = numberTextDouble(e)) e = *f;
        }
    }
    return out;
}

// The library would call a number's text "binary", which would mislead in a message.
const char* jsonTypeName(const nlohmann::ordered_json& v) { return isNumberText(v) ? "number" : v.type_name(); }

// Gives strings unquoted and null as an empty text, so null and "" look the same here; valueText
// keeps them apart.
std::string plainText(const nlohmann::ordered_json& v) {
    using T = nlohmann::ordered_json::value_t;
    switch (v.type()) {
        case T::string: return v.get<std::string>();
        case T::boolean: return v.get<bool>() ? "true" : "false";
        case T::number_integer:
        case T::number_unsigned: return v.dump();
        case T::number_float: return jsonNumber(v.get<double>());
        case T::binary: {
            std::string out;
            appendNumberText(out, v, false);
            return out;
        }
        case T::null: return "";
        default: break;
    }
    try {
        return encodeJSON(v, {.sortKeys = true});
    } catch (const std::exception&) {
        // The encoder refuses, for instance, a NaN inside a container. The library's dump writes
        // null for it and replaces broken UTF-8, so a text still comes back.
        return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

std::optional<std::string> valueText(const nlohmann::ordered_json& v) {
    using T = nlohmann::ordered_json::value_t;
    switch (v.type()) {
        case T::null: return std::nullopt;
        case T::string: return v.get<std::string>();
        case T::number_integer:
        case T::number_unsigned: return v.dump();
        case T::number_float: return plainDecimal(v.get<double>());
        case T::binary: {
            std::string out;
            appendNumberText(out, v, false);
            return out;
        }
        case T::boolean: return std::string(v.get<bool>() ? "true" : "false");
        // A bare integer above keeps its exact digits, but inside a container it passes through a
        // double: 9007199254740993 alone is unchanged, while in an array it becomes
        // 9007199254740992. An encoding error reaches the caller.
        default: return encodeJSON(v, {.sortKeys = true, .numbersAsDoubles = true});
    }
}

}  // namespace zelk::util

namespace zelk::rec {

// Turns "[json.exception.type_error.302] type must be string, but is binary" into "type must be
// string, but is number". Messages without the library's prefix are returned unchanged.
std::string jsonMessage(const std::exception& e) {
    std::string s = e.what();
    if (s.rfind("[json.exception.", 0) == 0) {
        auto close = s.find("] ");
        if (close != std::string::npos) s.erase(0, close + 2);
        // JSON has no binary values: the library's binary is a number kept as its text.
        for (std::string_view kind : {", but is binary", " with binary"}) {
            if (s.size() >= kind.size() && s.compare(s.size() - kind.size(), kind.size(), kind) == 0) {
                // Both endings finish in "binary", whose six letters are the ones replaced.
                s.replace(s.size() - 6, 6, "number");
                break;
            }
        }
    }
    return s;
}

std::string numberText(const Json& j) {
    if (j.is_number_float()) return util::shortestGeneral(j.get<double>());
    if (util::isNumberText(j)) return numberExcerpt(util::numberTextOf(j));
    return j.dump();
}

}  // namespace zelk::rec

namespace zelk::rec {

double read_number_text(const Json& j) {
    const std::optional<double> f = util::numberTextDouble(j);
    // throwFloatRange always throws, so f holds a value on the next line. A j that is not a
    // number's text ends here as well.
    if (!f) throwFloatRange(numberText(j));
    return *f;
}

void throwFloatRange(const std::string& shown) { throw NumberRangeError("", shown + " does not fit a 64-bit float"); }

// Keeps messages short however many digits were given: up to 40 bytes are shown whole, while 41 or
// more become the first 40 and an ellipsis.
std::string numberExcerpt(std::string_view text) {
    constexpr size_t kShown = 40;
    if (text.size() <= kShown) return std::string(text);
    return std::string(text.substr(0, kShown)) + "\u2026";
}

}  // namespace zelk::rec
