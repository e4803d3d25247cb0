// Reading the record in an answer's `data` member. For .cpp files only (see decode.hpp).
#pragma once

#include <string>

#include "api/decode.hpp"

namespace zelk::api {

// The record in the answer's `data` member, with the error wrapped as "decode <what>: …"; a
// blank answer, or one whose `data` is missing or null, gives an empty record, and an answer
// that is not an object is an error.
template <class T>
T decodeDataMember(const std::string& body, const std::string& what) {
    T out{};
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return out;
    try {
        Json doc = parseJSON<Json>(body);
        if (!doc.is_object())
            throw rec::typeError("object", doc);
        if (auto d = doc.find("data"); d != doc.end() && !d->is_null()) rec::read_value(*d, out);
    } catch (const std::exception&) {
        rethrowDecode(what);
    }
    return out;
}

}  // namespace zelk::api
