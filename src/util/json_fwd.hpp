// The program's JSON value type, for headers: declared without the JSON library's full
// header, which only the files that build or read JSON values include (util/json.hpp).
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace zelk {

// Object keys keep their insertion order, so records print in declared field order while
// std::map members still print sorted.
using Json = nlohmann::ordered_json;

}  // namespace zelk
