// A JSON value the client stores as it came and writes back unchanged, without reading it.
#pragma once

#include <string>

#include "util/json_fwd.hpp"

namespace zelk::api {

// A JSON value kept as its text and written back as the same value; an empty text is no
// value (JSON null reads as empty).
struct RawJSON {
    std::string bytes{};
    bool empty() const { return bytes.empty(); }
};
void from_json(const Json& j, RawJSON& v);
void to_json(Json& j, const RawJSON& v);

}  // namespace zelk::api
