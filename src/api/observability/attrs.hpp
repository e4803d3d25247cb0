// Free-form attribute maps of the observability answers: span attributes and resources,
// captured header sets and header diffs, and the free members of alert records.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/record_text.hpp"

namespace zelk::api {

// Text keys to JSON values. `null`, an empty input and any array read as an empty map, so a
// server that sends [] for "no attributes" is understood; any other non-object is an error.
struct ObsAttrs : std::map<std::string, Json> {
    // The keys in byte order.
    std::vector<std::string> Keys() const;
    // One member as text: "" when missing or null, numbers in plain decimal, texts as they are,
    // lists and objects as compact JSON with sorted keys.
    std::string String(const std::string& key) const;
};
void from_json(const Json& j, ObsAttrs& v);
void to_json(Json& j, const ObsAttrs& v);
void write_json_text(util::JSONTextWriter& w, const ObsAttrs& v);

// Reads a whole attribute document (white space around it ignored).
ObsAttrs parseObsAttrs(const std::string& text);

}  // namespace zelk::api
