// How a YAML scalar reads as a value: null, boolean, integer, float or text, by its tag and,
// for plain scalars, by its form.
#pragma once

#include <string>

#include "projectfile/text.hpp"

namespace zelk::projectfile {

// `tag` is the node's tag as the YAML reader gives it: "?" for a plain scalar, "!" for a quoted
// one, or an explicit tag.
Value resolveScalar(const std::string& raw, const std::string& tag);

}  // namespace zelk::projectfile
