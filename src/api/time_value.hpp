// A point in time as API records carry it: an RFC 3339 text in JSON. The text the server sent
// is kept, so a record printed as JSON shows the time as it was received.
#pragma once

#include <optional>
#include <string>

#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"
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
inline void from_json(const Json& j, Time& t) {
    if (!j.is_string())
        throw nlohmann::json::type_error::create(
            302, std::string("a time must be a string, not ") + j.type_name(), &j);
    const auto& s = j.get_ref<const std::string&>();
    auto at = util::parseRFC3339(s);
    if (!at) throw Error("parsing time " + util::quote(s) + ": not an RFC 3339 time");
    t = Time{*at, s};
}

inline void to_json(Json& j, const Time& t) { j = t.String(); }

}  // namespace zelk::api

// An optional time: null and the empty text both read as no time.
namespace nlohmann {
template <>
struct adl_serializer<std::optional<zelk::api::Time>> {
    static void to_json(zelk::Json& j, const std::optional<zelk::api::Time>& t) {
        if (t) zelk::api::to_json(j, *t);
        else j = nullptr;
    }
    static void from_json(const zelk::Json& j, std::optional<zelk::api::Time>& t) {
        if (j.is_null() || (j.is_string() && j.get_ref<const std::string&>().empty())) {
            t.reset();
            return;
        }
        zelk::api::Time v;
        zelk::api::from_json(j, v);
        t = std::move(v);
    }
};
}  // namespace nlohmann
