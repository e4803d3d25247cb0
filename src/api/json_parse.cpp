#include "api/json_parse.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "api/list_room.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::api {

namespace {

// Builds JSON values from the parser's events, as the library's own builder does, with a
// bound on nesting (the parser keeps its own stack, so only the value built needs it) and,
// when given a sink, the elements of the answer's list handed out one by one instead of kept.
// Given the members to keep, the top object's other members and the contents of a top value
// that is not an object are read past without being built.
template <class J>
class Builder {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    Builder(J& root, const ListSink* sink, const std::vector<std::string>& path,
            const std::vector<std::string>* keep = nullptr)
        : root_(root), sink_(sink), path_(path), keep_(keep) {}

    bool tooDeep() const { return tooDeep_; }

    bool null() { return dropped() || scalar(nullptr); }
    bool boolean(bool v) { return dropped() || scalar(v); }
    bool number_integer(number_integer_t v) { return dropped() || scalar(v); }
    bool number_unsigned(number_unsigned_t v) { return dropped() || scalar(v); }
    bool number_float(number_float_t v, const string_t&) { return dropped() || scalar(v); }
    bool string(string_t& v) {
        if (dropped()) return release(v);
        if (keep_ && stack_.empty()) return release(v) && scalar(string_t());
        return scalar(std::move(v));
    }
    bool binary(binary_t& v) { return dropped() || scalar(J::binary(std::move(v))); }

    bool start_object(std::size_t) {
        if (!enter()) return false;
        if (skipped(false)) return true;
        stack_.push_back(place(J::value_t::object));
        return true;
    }
    bool key(string_t& k) {
        if (skip_) return true;
        if (keep_ && stack_.size() == 1 && std::find(keep_->begin(), keep_->end(), k) == keep_->end()) {
            skipNext_ = true;
            return true;
        }
        // A key at depth d replaces the chain below it; it extends the match of the list's
        // path when every open object above it lies on the path.
        size_t d = stack_.size();
        if (sink_ && d - 1 <= matched_) matched_ = d - 1 < path_.size() && k == path_[d - 1] ? d : d - 1;
        slot_ = &(*stack_.back())[k];
        return true;
    }
    bool end_object() {
        if (skip_) return skip_--, true;
        return close();
    }

    bool start_array(std::size_t) {
        if (!enter()) return false;
        if (skipped(true)) return true;
        // The list: a bare array, or the array at the end of the path of keys (`data` at the
        // top of an object, unless another path is given).
        bool isList = sink_ && (stack_.empty() || (stack_.size() == path_.size() && matched_ == path_.size()));
        J* a = place(J::value_t::array);
        stack_.push_back(a);
        if (isList) {
            list_ = a;
            if (sink_->begin) sink_->begin();
        }
        return true;
    }
    bool end_array() {
        if (skip_) return skip_--, true;
        if (stack_.back() == list_) list_ = nullptr;
        return close();
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        throw ex;
    }

private:
    J& root_;
    const ListSink* sink_;
    const std::vector<std::string>& path_;
    const std::vector<std::string>* keep_;  // the top object's members to build; null: all
    size_t skip_ = 0;        // open objects and arrays inside a value read past
    bool skipNext_ = false;  // the value of the key just read is read past
    std::vector<J*> stack_;  // open objects and arrays, innermost last
    J* slot_ = nullptr;      // the member whose key was just read
    J* list_ = nullptr;      // the list being handed out, while it is open
    J item_;                 // the element of the list being built
    size_t matched_ = 0;     // keys of the path matched by the open objects and the last key
    bool tooDeep_ = false;

    bool enter() {
        if (stack_.size() + skip_ >= static_cast<size_t>(MaxJSONDepth)) {
            tooDeep_ = true;
            return false;
        }
        return true;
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
            top->emplace_back(std::forward<V>(v));
            return &top->back();
        }
        *slot_ = J(std::forward<V>(v));
        return slot_;
    }

    // A text not kept lets go of the reader's buffer, which would otherwise keep its room.
    static bool release(string_t& v) {
        string_t().swap(v);
        return true;
    }

    // A scalar read past: inside a value not kept, or the value of a member not kept.
    bool dropped() {
        if (skip_) return true;
        bool drop = skipNext_;
        skipNext_ = false;
        return drop;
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

    template <class V>
    bool scalar(V&& v) {
        if (place(std::forward<V>(v)) == &item_) emit();
        return true;
    }

    bool close() {
        J* done = stack_.back();
        stack_.pop_back();
        if (done == &item_) emit();
        return true;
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
               const std::vector<std::string>* keep = nullptr) {
    std::string repaired;
    if (!util::validUTF8(text)) {
        repaired = util::toValidUTF8(text);
        text = repaired;
    }
    J result;
    Builder<J> sax(result, sink, path, keep);
    bool ok = J::sax_parse(text.begin(), text.end(), &sax);
    if (sax.tooDeep())
        throw Error("the JSON text is nested deeper than " + std::to_string(MaxJSONDepth) + " levels");
    if (!ok) throw Error("the JSON text cannot be read");  // the builder throws before this
    out = std::move(result);
}

const std::vector<std::string> kDataPath = {"data"};

}  // namespace

void parseJSON(std::string_view text, nlohmann::json& out) { parseInto(text, out, nullptr, kDataPath); }
void parseJSON(std::string_view text, nlohmann::ordered_json& out) { parseInto(text, out, nullptr, kDataPath); }

Json parseJSONList(std::string_view text, const ListSink& sink) { return parseJSONList(text, sink, kDataPath); }

Json parseJSONList(std::string_view text, const ListSink& sink, const std::vector<std::string>& path) {
    Json out;
    parseInto(text, out, &sink, path);
    return out;
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past the text that opens with the quote at i.
size_t pastString(std::string_view t, size_t i);

// The library's reader holds a text token twice more while it reads it (its buffer and the
// token's raw bytes), so texts longer than this are read a slice at a time.
constexpr size_t kLongText = 1 << 20;
constexpr size_t kTextSlice = 64 * 1024;

// The value of a text literal (its quotes included), read in slices that each end before an
// ASCII byte other than a backslash: no escape and no UTF-8 sequence is cut in two. Errors as
// parseJSON's for a malformed text.
std::string readLongText(std::string_view literal) {
    std::string_view body = literal.substr(1, literal.size() - 2);
    std::string out;
    out.reserve(body.size());
    std::string piece;
    while (!body.empty()) {
        size_t n = 0;
        while (n < body.size()) {
            unsigned char c = static_cast<unsigned char>(body[n]);
            if (n >= kTextSlice && c < 0x80 && c != '\\') break;
            n += c != '\\' ? 1 : n + 1 < body.size() && body[n + 1] == 'u' ? 6 : 2;
        }
        n = std::min(n, body.size());
        piece.assign(1, '"').append(body.substr(0, n)).push_back('"');
        out += parseJSON<Json>(piece).get_ref<const std::string&>();
        body.remove_prefix(n);
    }
    return out;
}

}  // namespace

Json parseJSONMembers(std::string_view text, const std::vector<std::string>& keep) {
    // The long texts are taken out first: each becomes a marker text holding its number, and is
    // read on its own, in slices; the kept members' markers are then given their texts.
    std::vector<std::string_view> longTexts;
    std::string outline;
    // A marker is a NUL, a number the server cannot guess and the text's number, so a text the
    // server sends is never taken for one.
    const std::string nonce = std::to_string(std::random_device{}() ^
                                             std::chrono::steady_clock::now().time_since_epoch().count());
    std::string_view rest = text;
    for (size_t i = 0; i < rest.size(); i++) {
        if (rest[i] != '"') continue;
        size_t end = pastString(rest, i);
        if (end - i > kLongText && end <= rest.size() && rest[end - 1] == '"') {
            if (longTexts.empty()) outline.reserve(text.size() / 2);
            outline.append(rest.substr(0, i)).append("\"\\u0000" + nonce + ":" + std::to_string(longTexts.size()) + "\"");
            longTexts.push_back(rest.substr(i, end - i));
            rest.remove_prefix(end);
            i = static_cast<size_t>(-1);
            continue;
        }
        i = end - 1;
    }
    Json out;
    if (longTexts.empty()) {
        parseInto(text, out, nullptr, kDataPath, &keep);
        return out;
    }
    outline.append(rest);
    parseInto(std::string_view(outline), out, nullptr, kDataPath, &keep);
    std::string().swap(outline);
    // Which long texts the kept members hold: those are read into place, the others only checked.
    std::vector<Json*> place(longTexts.size(), nullptr);
    std::vector<Json*> todo{&out};
    while (!todo.empty()) {
        Json* v = todo.back();
        todo.pop_back();
        if (v->is_structured()) {
            for (auto& e : *v) todo.push_back(&e);
        } else if (v->is_string()) {
            const auto& s = v->get_ref<const std::string&>();
            size_t n = 0, at = 1 + nonce.size() + 1;
            if (s.size() > at && s[0] == '\0' && s.compare(1, nonce.size(), nonce) == 0 && s[at - 1] == ':' &&
                std::from_chars(s.data() + at, s.data() + s.size(), n).ptr == s.data() + s.size() &&
                n < place.size())
                place[n] = v;
        }
    }
    for (size_t n = 0; n < longTexts.size(); n++) {
        std::string value = readLongText(longTexts[n]);
        if (place[n]) *place[n] = std::move(value);
    }
    return out;
}

namespace {

size_t skipSpace(std::string_view t, size_t i) {
    while (i < t.size() && isSpace(t[i])) i++;
    return i;
}

size_t pastString(std::string_view t, size_t i) {
    for (i++; i < t.size(); i++) {
        if (t[i] == '\\') i++;
        else if (t[i] == '"') return i + 1;
    }
    return t.size();
}

// Past the value that starts at i, in a text already read without error.
size_t pastValue(std::string_view t, size_t i) {
    if (i >= t.size()) return i;
    if (t[i] == '"') return pastString(t, i);
    if (t[i] != '{' && t[i] != '[') {
        while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && !isSpace(t[i])) i++;
        return i;
    }
    size_t depth = 0;
    while (i < t.size()) {
        char c = t[i];
        if (c == '"') {
            i = pastString(t, i);
            continue;
        }
        if (c == '{' || c == '[') depth++;
        else if ((c == '}' || c == ']') && --depth == 0) return i + 1;
        i++;
    }
    return i;
}

}  // namespace

std::string_view rawMember(std::string_view text, std::string_view key) {
    std::string_view found;
    size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // the reader skips a byte-order mark too
    i = skipSpace(text, i);
    if (i >= text.size() || text[i] != '{') return found;
    i = skipSpace(text, i + 1);
    while (i < text.size() && text[i] == '"') {
        size_t end = pastString(text, i);
        std::string_view name = text.substr(i + 1, end - i - 2);
        bool match = name.find('\\') == std::string_view::npos
                         ? name == key
                         : parseJSON<Json>(text.substr(i, end - i)).get_ref<const std::string&>() == key;
        i = skipSpace(text, skipSpace(text, end) + 1);  // past the colon
        size_t valueEnd = pastValue(text, i);
        if (match) found = text.substr(i, valueEnd - i);
        i = skipSpace(text, valueEnd);
        if (i >= text.size() || text[i] != ',') break;
        i = skipSpace(text, i + 1);
    }
    return found;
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
