/*
 * Converts API times between JSON and a parsed point in time that also carries the text it came
 * from, so a time that was read is written with the same text. The optional form settles absence
 * itself and passes the rest to the plain form, so both fail alike on a bad time.
 */
#include "api/time_value.hpp"

#include "util/errors.hpp"
#include "util/json.hpp"

namespace zelk::api {

// Reads an RFC 3339 text; anything else fails.
void from_json(const Json& j, Time& t) {
    if (!j.is_string())
        throw nlohmann::json::type_error::create(
            302, std::string("a time must be a string, not ") + util::jsonTypeName(j), &j);
    const auto& s = j.get_ref<const std::string&>();
    auto at = util::parseRFC3339(s);
    if (!at) throw Error("parsing time " + util::quote(s) + ": not an RFC 3339 time");
    t = Time{*at, s};
}

void to_json(Json& j, const Time& t) { j = t.String(); }

}  // namespace zelk::api

// An optional time: null and the empty text both read as no time.
namespace nlohmann {

void adl_serializer<std::optional<zelk::api::Time>>::to_json(zelk::Json& j,
                                                             const std::optional<zelk::api::Time>& t) {
    // No time is written as null, even when it was read from an empty text.
    if (t) zelk::api::to_json(j, *t);
    else j = nullptr;
}

void adl_serializer<std::optional<zelk::api::Time>>::from_json(const zelk::Json& j,
                                                               std::optional<zelk::api::Time>& t) {
    if (j.is_null() || (j.is_string() && j.get_ref<const std::string&>().empty())) {
        t.reset();
        return;
    }
    // Parsed into a local, so t keeps its old value when the text is bad.
    zelk::api::Time v;
    zelk::api::from_json(j, v);
    t = std::move(v);
}

}  // namespace nlohmann
