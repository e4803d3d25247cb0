// What later requests address a record by must be in the answer that brought it: a record
// without its id is a malformed answer, not an empty name that reaches a request path. Every
// pick or lookup of a listed record, and every answer whose id the next request uses, goes
// through these checks; the error names the kind of record ("decode alert channel: the answer
// has no id"), as the not-found error of its lookup does.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "api/types.hpp"

namespace zelk::api {

// Throws "decode WHAT: the answer has no MEMBER" when value is empty.
void requireMember(std::string_view value, const std::string& what, std::string_view member);

namespace detail {
inline std::string_view idText(const std::string& id) { return id; }
inline std::string idText(const FlexID& id) { return id.String(); }
}  // namespace detail

// The one check of a record's id: throws "decode WHAT: the answer has no id" when it is empty
// (`what` as "alert channel"), else gives back the record, a named one as itself (no copy) and a
// temporary moved out, so the check reads in place: `return requireID(findX(...), "x");`.
template <class T>
T requireID(T&& rec, const std::string& what) {
    requireMember(detail::idText(rec.ID), what, "id");
    return std::forward<T>(rec);
}

}  // namespace zelk::api
