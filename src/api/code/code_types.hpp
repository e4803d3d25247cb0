// A code file of an upload: its name in the project root and its text.
#pragma once

#include <string>

#include "util/json_fwd.hpp"

namespace zelk::api {

struct File {
    std::string name;
    std::string content;
};
ZELK_RECORD_DECLARE(File)

}  // namespace zelk::api
