// Answer envelopes and the flexible values of the API: single objects bare or wrapped in
// `data`, lists bare or with paging, ids as strings or numbers, lists of ports, variable maps,
// raw objects and numbers sent as text. Operations decode through decodeData / decodeList
// (api/decode.hpp, for .cpp files).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "util/errors.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

// Paging information of a list answer.
struct Page {
    int64_t CurrentPage = 0;
    int64_t LastPage = 0;
    int64_t PerPage = 0;
    int64_t Total = 0;
};
ZELK_RECORD_DECLARE(Page)

// A small reference inside answers.
struct Ref {
    std::string ID;
    std::string Name;
};
ZELK_RECORD_DECLARE(Ref)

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
    bool Has(const std::string& key) const;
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

// A raw JSON value holding file name -> content. A value that is empty or does not begin
// with "{" gives an empty map; a malformed one fails with "decode files: …".
std::map<std::string, std::string> decodeFileMap(const std::string& raw);

// SHA-256 of a file's content as 64 lower-case hex digits.
std::string fileSHA256(const std::string& path);

}  // namespace zelk::api
