// What later requests address a record by must be in the answer that brought it: a record
// without its id is a malformed answer, not an empty name that reaches a request path.
#pragma once

#include <string>
#include <string_view>

#include "api/client.hpp"
#include "api/types.hpp"

namespace zelk::api {

// Throws "decode WHAT: the answer has no MEMBER" when value is empty.
void requireMember(std::string_view value, const std::string& what, std::string_view member);

inline void requireID(const std::string& id, const std::string& what) { requireMember(id, what, "id"); }
inline void requireID(const FlexID& id, const std::string& what) { requireMember(id.String(), what, "id"); }

// The record of r's answer after the check of its id; the error names the request.
template <class T>
T withID(T rec, const Request& r) {
    requireID(rec.ID, r.Method + " " + r.Path);
    return rec;
}

// The record a lookup found (named `what` in the error) after the check of its id.
template <class T>
T withID(T rec, const std::string& what) {
    requireID(rec.ID, what);
    return rec;
}

}  // namespace zelk::api
