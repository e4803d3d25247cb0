// The program's JSON value type, for headers: declared without the JSON library's full
// header, which only the files that build or read JSON values include (util/json.hpp).
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace zelk {

// Object keys keep their insertion order, so records print in declared field order while
// std::map members still print sorted.
using Json = nlohmann::ordered_json;

}  // namespace zelk

// Declares the JSON converters of a record in its header; the field list and the converters
// themselves are defined once, in the record family's .cpp, with ZELK_RECORD_DEFINE (see
// util/json.hpp). Use it in the record's own namespace.
#define ZELK_RECORD_DECLARE(T)                    \
    void to_json(::zelk::Json& j, const T& v);    \
    void from_json(const ::zelk::Json& j, T& v);
