// The one reader of JSON texts that come from a server (answers, error bodies, events, socket
// messages, the trace). Bytes that are not valid UTF-8 read as U+FFFD, each byte on its own, and
// a value nested deeper than MaxJSONDepth is refused, so no later step (copying, printing,
// tracing, freeing) meets a deeper value. Texts are decoded straight into the value that keeps
// them, objects are built in time linear in their keys whatever the keys, each number is
// stored as its text spells it (an integer that fits 64 bits, else a double that holds it
// exactly, else the text itself; a typed read judges the value it spells), and an error quotes
// only a short excerpt of what was sent. A list answer can
// be read element by element: a long list is never held as one JSON value next to the records
// made from it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_fwd.hpp"

namespace zelk::api {

// Arrays and objects inside one another; one more level is an error.
inline constexpr int MaxJSONDepth = 10000;

// Parses one JSON text into out. Throws an error of the JSON library's kind for malformed text
// (a parse error at its first fault) and zelk::Error for a text nested too deep. Only white
// space may follow the value.
//
// Into the program's JSON value (and so parseJSONList and parseJSONMembers too), a number that
// no 64-bit integer or double holds exactly (an integer past 64 bits, a fraction a double
// rounds, a value below the doubles' smallest step or past their largest) is kept as its text: a binary value of
// subtype util::NumberTextSubtype, which the JSON text writer writes back as that text and the
// typed reads judge by the value it spells (util::isNumberText and its companions read it). So a
// value read from a server or the user goes on as written. Into nlohmann::json every number is
// an integer or the nearest double, and one past the doubles is kept as its text so too.
void parseJSON(std::string_view text, nlohmann::json& out);
void parseJSON(std::string_view text, nlohmann::ordered_json& out);

// parseJSON<Json> itself, named where the text is one the user wrote, to be sent on as written.
Json parseUserJSON(std::string_view text);

template <class J>
J parseJSON(std::string_view text) {
    J out;
    parseJSON(text, out);
    return out;
}

// parseJSON for a text of which only some members of its top object are wanted: the whole
// text is read and checked as parseJSON reads it, but the other members are not built, and a
// top value other than an object comes back empty, of its own kind (an empty list or text).
// Members named in `raw` are read past as well, and the text of the last value of each, as
// sent, is put at the same place of `rawOut` (empty when the member is absent). A value read
// past is checked for its grammar only (no text decoded, no number converted), costs no memory
// and has no depth bound: only what is built has.
Json parseJSONMembers(std::string_view text, const std::vector<std::string>& keep,
                      const std::vector<std::string>& raw = {}, std::vector<std::string_view>* rawOut = nullptr);

// The text of a member that parseJSONMembers returned as sent: true with `out` set to its
// decoded text for a JSON text, true with `out` untouched for an absent member or null, false
// for a value of any other kind.
bool readRawText(std::string_view raw, std::string& out);

// Whether `text` is one well-formed JSON text (at any depth); nothing is built.
bool isJSON(std::string_view text);

// The JSON text without the white space between its tokens; texts and numbers stay exactly as
// written. The text is checked as isJSON checks it, and malformed text throws as parseJSON does.
std::string compactJSONText(std::string_view text);

// Receives the list of an answer: begin() when a list starts (again, for a repeated key),
// then each element in order.
struct ListSink {
    std::function<void()> begin;
    std::function<void(Json&& item)> item;
};

// parseJSON for an answer whose list (a bare array, or the `data` array of an object) goes to
// `sink` element by element as it is read. Returns the rest of the document, the list left
// empty in its place. Errors as parseJSON's.
Json parseJSONList(std::string_view text, const ListSink& sink);

// The same for a list at the end of a path of object keys from the top ({"data", "results"}:
// the `results` array of the object under `data`); a bare array is the list as well.
Json parseJSONList(std::string_view text, const ListSink& sink, const std::vector<std::string>& path);

}  // namespace zelk::api
