// A point in time as API records carry it: an RFC 3339 text in JSON. The text the server sent
// is kept, so a record printed as JSON shows the time as it was received.
#pragma once

#include <optional>
#include <string>

#include "util/gotext.hpp"
#include "util/json_fwd.hpp"
#include "util/timefmt.hpp"

namespace zelk::api {

struct Time {
    util::TimePoint At{};
    std::string Text{};  // as received; empty for a time made here

    static Time Of(util::TimePoint t) { return Time{t, ""}; }
    std::string String() const { return Text.empty() ? util::formatRFC3339(At) : Text; }
    bool operator==(const Time& o) const { return At == o.At; }
};

// Reads an RFC 3339 text; anything else fails.
void from_json(const Json& j, Time& t);
void to_json(Json& j, const Time& t);

}  // namespace zelk::api

// An optional time: null and the empty text both read as no time.
namespace nlohmann {
template <>
struct adl_serializer<std::optional<zelk::api::Time>> {
    static void to_json(zelk::Json& j, const std::optional<zelk::api::Time>& t);
    static void from_json(const zelk::Json& j, std::optional<zelk::api::Time>& t);
};
}  // namespace nlohmann
