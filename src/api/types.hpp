// Answer envelopes and the flexible values of the API: single objects bare or wrapped in
// `data`, lists bare or with paging, ids as strings or numbers, lists of ports, variable maps,
// raw objects and numbers sent as text. Operations decode through decodeData / decodeList.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/json_parse.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

namespace zelk::api {

// Paging information of a list answer.
struct Page {
    int64_t CurrentPage = 0;
    int64_t LastPage = 0;
    int64_t PerPage = 0;
    int64_t Total = 0;
};
ZELK_RECORD(Page, F("current_page", &Page::CurrentPage), F("last_page", &Page::LastPage),
            F("per_page", &Page::PerPage), F("total", &Page::Total))

// A small reference inside answers.
struct Ref {
    std::string ID;
    std::string Name;
};
ZELK_RECORD(Ref, F("id", &Ref::ID), F("name", &Ref::Name))

// An id sent as a JSON string or number; written as a string.
struct FlexID {
    std::string value;
    const std::string& String() const { return value; }
    bool empty() const { return value.empty(); }
    bool operator==(const FlexID&) const = default;
};
void from_json(const Json& j, FlexID& v);
void to_json(Json& j, const FlexID& v);

// Integers sent as numbers or numeric texts (ports); other elements are skipped.
struct FlexInts : std::vector<int64_t> {
    using std::vector<int64_t>::vector;
};
void from_json(const Json& j, FlexInts& v);
void to_json(Json& j, const FlexInts& v);

// Names to scalar values held as text; `null` or any list reads as empty.
struct EnvMap : std::map<std::string, std::string> {
    using std::map<std::string, std::string>::map;
    std::vector<std::string> Keys() const;  // byte order
};
void from_json(const Json& j, EnvMap& v);
void to_json(Json& j, const EnvMap& v);

// A JSON object kept member by member, values as received.
struct RawObject : std::map<std::string, Json> {
    bool Has(const std::string& key) const { return count(key) > 0; }
};
void from_json(const Json& j, RawObject& v);
void to_json(Json& j, const RawObject& v);

// A number sent as a number or as a number in double quotes; "" and null read as 0.
struct FlexFloat {
    double value = 0;
    operator double() const { return value; }
    bool operator==(const FlexFloat&) const = default;
};
void from_json(const Json& j, FlexFloat& v);
void to_json(Json& j, const FlexFloat& v);

// Reads a single-object answer into target: an object whose `data` member is an object (and
// that has no `id` of its own) is unwrapped, anything else is decoded whole. Errors of the
// JSON reader pass through.
template <class T>
void decodeData(const std::string& body, T& target) {
    Json doc = parseJSON<Json>(body);
    if (doc.is_object()) {
        auto d = doc.find("data");
        if (d != doc.end() && d->is_object() && !doc.contains("id")) {
            d->get_to(target);
            return;
        }
    }
    doc.get_to(target);
}

// Reads the paging members of a list answer; fills `out` only when the body has a list.
void decodeListEnvelope(const std::string& body, Json& list, bool& hasList, Page* page);

// Reads a list answer: a bare array, or an object with a `data` array and the page in `meta`
// or at its top level. An empty body, or an object without a `data` list, leaves `out` as it
// is. Errors of the JSON reader pass through.
template <class T>
void decodeList(const std::string& body, std::vector<T>& out, Page* page = nullptr) {
    Json list;
    bool has = false;
    decodeListEnvelope(body, list, has, page);
    if (has) list.get_to(out);
}

// Runs f and wraps a failure as "decode <what>: <cause>", the cause nested.
[[noreturn]] void rethrowDecode(const std::string& what);

// decodeData with the error wrapped as "decode <what>: <cause>".
template <class T>
T decodeData(const std::string& body, const std::string& what) {
    T out{};
    try {
        decodeData(body, out);
    } catch (const std::exception&) {
        rethrowDecode(what);
    }
    return out;
}

// decodeList with the error wrapped as "decode <what>: <cause>".
template <class T>
std::vector<T> decodeList(const std::string& body, const std::string& what, Page* page = nullptr) {
    std::vector<T> out;
    try {
        decodeList(body, out, page);
    } catch (const std::exception&) {
        rethrowDecode(what);
    }
    return out;
}

// A whole answer object, no envelope removed, with the error wrapped as "decode <what>: …";
// a blank body leaves the record empty.
template <class T>
T decodeObject(const std::string& body, const std::string& what) {
    T out{};
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return out;
    try {
        parseJSON<Json>(body).get_to(out);
    } catch (const std::exception&) {
        rethrowDecode(what);
    }
    return out;
}

// A raw JSON value holding file name -> content. A value that is empty or does not begin
// with "{" gives an empty map; a malformed one fails with "decode files: …".
std::map<std::string, std::string> decodeFileMap(const std::string& raw);

// SHA-256 of a file's content as 64 lower-case hex digits.
std::string fileSHA256(const std::string& path);

}  // namespace zelk::api
