// The rule for environment variable names a project may set (the client checks it too, so it
// lives in util).
#pragma once

#include "util/env_names.hpp"

namespace zelk::projectfile {
using util::ValidateEnvName;
}  // namespace zelk::projectfile
