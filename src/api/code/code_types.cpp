/*
 * Defines the JSON form of File, with keys name and content.
 */
#include "api/code/code_types.hpp"

#include "util/json.hpp"

namespace zelk::api {

ZELK_RECORD_DEFINE(File, F("name", &File::name), F("content", &File::content))

}  // namespace zelk::api
