// The one JSON text writer: `-o json`, request bodies, the debug trace and values that keep
// nested JSON as text. Strings are escaped so the text is safe inside HTML and JavaScript ("<",
// ">", "&", U+2028 and U+2029 as \u escapes), and floats take their JSON number form
// (util/numtext.hpp). A text that is not UTF-8 stops the writing before anything is written
// (member "vars.K" is not UTF-8 text: byte 0xe9 at offset 1): what goes to a server or another
// program goes exactly or not at all. Only text shown to a person may be repaired, each such
// byte becoming U+FFFD (`repair`).
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelk::util {

struct JSONTextOptions {
    bool indent = false;            // two blanks per level and ": " after names; compact otherwise
    bool sortKeys = false;          // object members by the bytes of their names; else as held
    bool numbersAsDoubles = false;  // integers too pass through a double ("1e+21" for 10^21)
    bool escapeHTML = true;         // "<", ">" and "&" as \u escapes; false keeps them as they are
    bool repair = false;            // bytes that are not UTF-8 become U+FFFD: for a person's eyes only
};

// Throws zelk::Error for values JSON cannot hold ("json: unsupported value: NaN", "+Inf",
// "-Inf"; binary values) and, unless `repair`, for a text that is not UTF-8.
std::string encodeJSON(const nlohmann::ordered_json& v, const JSONTextOptions& o = {});
std::string encodeJSON(const nlohmann::json& v, const JSONTextOptions& o = {});

// Writes the text to the stream in chunks, so a large document is never held whole. The value
// is checked first: nothing is written when it cannot be encoded.
void writeJSON(std::ostream& w, const nlohmann::ordered_json& v, const JSONTextOptions& o = {});

// Writes a list of n elements as writeJSON writes the whole list, made one element at a time by
// item(i), so a long list is never held as one value. Every element is made and checked before
// the first byte is written: nothing is written when one cannot be encoded.
void writeJSONList(std::ostream& w, size_t n, const std::function<nlohmann::ordered_json(size_t)>& item,
                   const JSONTextOptions& o = {});

class JSONTextWriter;

// The text of a list as writeJSONList writes it, for elements that come one at a time (the
// records of an answer as it is read): each is encoded when added and only its text is kept,
// in blocks that are never copied as the text grows, until write hands the whole to a stream.
// add throws as encodeJSON does; after that the text is incomplete and only clear restores it.
class JSONListText {
public:
    // `depth`: the list's own level in its document (1 for a member of the top object).
    explicit JSONListText(const JSONTextOptions& o = {}, int depth = 0);

    void add(const nlohmann::ordered_json& item);
    // An element written by `write` straight to text (see JSONTextWriter).
    void add(const std::function<void(JSONTextWriter&)>& write);
    // Drops the elements added so far.
    void clear();
    size_t size() const { return count_; }
    // Writes the list (its closing bracket too) and leaves it empty.
    void write(std::ostream& w);

private:
    JSONTextOptions o_;
    int depth_;
    std::vector<std::string> blocks_;  // the text so far, without its last part
    std::string last_;                 // the part being filled
    size_t count_ = 0;
};

// Writes an object as writeJSON writes it, but the value of its member `key` is a list of n
// elements made one at a time by item(i) (what the object holds there is not written). Checks
// as writeJSONList does; the object must have the member, which keeps the list's place.
void writeJSONWithList(std::ostream& w, const nlohmann::ordered_json& object, const std::string& key, size_t n,
                       const std::function<nlohmann::ordered_json(size_t)>& item, const JSONTextOptions& o = {});

// Writes a JSON text piece by piece, as encodeJSON writes the value those pieces make, for
// values written without making that value first (records with a direct writer, see
// util/record_text.hpp). The text goes at the end of `out`, for a value at `depth` levels of an
// indented text. Numbers that JSON cannot hold throw as encodeJSON does.
class JSONTextWriter {
public:
    JSONTextWriter(std::string& out, const JSONTextOptions& o, int depth = 0);
    // A writer that writes nothing: it only throws where writing would.
    explicit JSONTextWriter(const JSONTextOptions& o);

    void beginObject() { begin(false); }
    // The name of the next member of the open object; its value follows.
    void key(std::string_view name);
    void endObject() { end(); }
    void beginArray() { begin(true); }
    void endArray() { end(); }

    void null();
    void boolean(bool b);
    void number(int64_t i);
    void number(uint64_t i);
    void number(double f);
    void string(std::string_view s);
    // A whole value at this place.
    void value(const nlohmann::ordered_json& v);

private:
    struct Open {
        bool array;
        bool empty;  // nothing written in it yet
    };
    std::string* out_;  // null: only checking
    JSONTextOptions o_;  // a copy: the options given are often a temporary
    int depth_;
    std::vector<Open> open_;

    void newline(size_t depth);
    void element();  // a value begins: in an array, after its separator and line
    void begin(bool array);
    void end();
};

// writeJSONWithList with the list's text made already; `list` is written (and left empty).
void writeJSONWithList(std::ostream& w, const nlohmann::ordered_json& object, const std::string& key,
                       JSONListText& list, const JSONTextOptions& o = {});

// writeJSONWithList with elements written by item(i, writer) straight to text. Every element is
// first given to a writer that writes nothing, so nothing is written when one cannot be.
void writeJSONWithList(std::ostream& w, const nlohmann::ordered_json& object, const std::string& key, size_t n,
                       const std::function<void(size_t, JSONTextWriter&)>& item, const JSONTextOptions& o = {});

// A number that no 64-bit integer or double holds exactly is read and kept as the text it was
// written as (see api::parseJSON), so it goes on as written. These read such a value:
// Whether v is such a number.
bool isNumberText(const nlohmann::ordered_json& v);
// Its text as written; empty for any other value.
std::string_view numberTextOf(const nlohmann::ordered_json& v);
// Whether v is a number, one kept as its text too.
bool isNumber(const nlohmann::ordered_json& v);
// A number kept as its text as its nearest double (a value that reads a number as a double reads
// that; one past the doubles fits none: rec::NumberRangeError); any other value as it is.
nlohmann::ordered_json plainNumber(const nlohmann::ordered_json& v);
// A copy of v with every number kept as its text, at any depth, made its nearest double, one past
// the doubles left as it is: for a text of the value that shows numbers as doubles.
nlohmann::ordered_json plainNumbers(const nlohmann::ordered_json& v);
// The name of v's kind in errors: "number" for a number kept as its text, else the library's.
const char* jsonTypeName(const nlohmann::ordered_json& v);

// One value as text, as variables and attributes show it: nothing for null, texts as they are,
// true/false, integers as given, other numbers in plain decimal, lists and objects as compact JSON
// with sorted keys.
std::optional<std::string> valueText(const nlohmann::ordered_json& v);

// Throws the error encodeJSON would throw for the value's numbers, without encoding it (its texts
// are judged by the options of the writing: see `repair`).
void checkJSON(const nlohmann::ordered_json& v);

// The plain text of a value inside a free-form object: a text as it is, a number in its JSON
// form (integers exactly), true or false, nothing for null, and compact JSON with sorted keys
// for lists and objects.
std::string plainText(const nlohmann::ordered_json& v);

}  // namespace zelk::util
