// The one reader of JSON texts that come from a server (answers, error bodies, the trace).
// Bytes that are not valid UTF-8 read as U+FFFD, each byte on its own, and a text nested
// deeper than MaxJSONDepth is refused, so no later step (copying, printing, tracing, freeing)
// meets a deeper value.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelk::api {

// Arrays and objects inside one another; one more level is an error.
inline constexpr int MaxJSONDepth = 10000;

// Parses one JSON text into out. Throws the JSON library's parse_error for malformed text and
// zelk::Error for a text nested too deep.
void parseJSON(std::string_view text, nlohmann::json& out);
void parseJSON(std::string_view text, nlohmann::ordered_json& out);

template <class J>
J parseJSON(std::string_view text) {
    J out;
    parseJSON(text, out);
    return out;
}

}  // namespace zelk::api
