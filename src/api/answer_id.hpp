// What later requests address a record by must be in the answer that brought it: a record
// without its id is a malformed answer, not an empty name that reaches a request path. Every
// pick or lookup of a listed record, and every answer whose id the next request uses, goes
// through these checks; the error names the kind of record ("decode alert channel: the answer
// has no id"), as the not-found error of its lookup does.
#pragma once

#include <string>
#include <string_view>

#include "api/types.hpp"

namespace zelk::api {

// Throws "decode WHAT: the answer has no MEMBER" when value is empty.
void requireMember(std::string_view value, const std::string& what, std::string_view member);

inline void requireID(const std::string& id, const std::string& what) { requireMember(id, what, "id"); }
inline void requireID(const FlexID& id, const std::string& what) { requireMember(id.String(), what, "id"); }

// The record (a `what`, as "alert channel") after the check of its id.
template <class T>
T withID(T rec, const std::string& what) {
    requireID(rec.ID, what);
    return rec;
}

}  // namespace zelk::api
