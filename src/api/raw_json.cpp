#include "api/raw_json.hpp"

#include "api/json_parse.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"

namespace zelk::api {

void from_json(const Json& j, RawJSON& v) { v.bytes = j.is_null() ? "" : util::encodeJSON(j, {.escapeHTML = false}); }

void to_json(Json& j, const RawJSON& v) {
    if (v.bytes.empty()) {
        j = nullptr;
        return;
    }
    j = parseJSON<Json>(v.bytes);
}

}  // namespace zelk::api
