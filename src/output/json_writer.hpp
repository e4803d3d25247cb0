// The `-o json` form: two-space indentation, record fields in declared order, HTML-safe and
// line-separator-safe string escapes, integers as given and floats in their shortest exact form.
// The text itself comes from the one JSON writer (util/json_text.hpp).
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "util/record_text.hpp"

namespace zelk::output {

// Encodes the value; `indent` selects the two-space indented form, otherwise compact. Throws
// zelk::Error for values JSON cannot hold (NaN, infinities).
std::string EncodeJSON(const nlohmann::ordered_json& v, bool indent = true);

// Writes the indented text and one line end. Nothing is written when encoding fails.
void WriteJSON(std::ostream& w, const nlohmann::ordered_json& v);

// WriteJSON of a list of n elements made one at a time by item(i) (see util::writeJSONList).
void WriteJSONList(std::ostream& w, size_t n, const std::function<nlohmann::ordered_json(size_t)>& item);

// WriteJSON of an object whose member `key` is a list of n elements made one at a time by
// item(i) (see util::writeJSONWithList).
void WriteJSONWithList(std::ostream& w, const nlohmann::ordered_json& object, const std::string& key, size_t n,
                       const std::function<nlohmann::ordered_json(size_t)>& item);

// WriteJSONWithList with the elements written straight to text by item(i, writer).
void WriteJSONWithList(std::ostream& w, const nlohmann::ordered_json& object, const std::string& key, size_t n,
                       const std::function<void(size_t, util::JSONTextWriter&)>& item);

// Throws the error EncodeJSON would throw for the value, without encoding it.
void validateJSON(const nlohmann::ordered_json& v);

}  // namespace zelk::output
