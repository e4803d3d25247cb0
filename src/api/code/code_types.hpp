// A code file of an upload: its name in the project root and its text.
#pragma once

#include <string>

#include "util/json.hpp"

namespace zelk::api {

struct File {
    std::string name;
    std::string content;
};
ZELK_RECORD(File, F("name", &File::name), F("content", &File::content))

}  // namespace zelk::api
