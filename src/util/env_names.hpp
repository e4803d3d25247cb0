// The rule for environment variable names a project may set.
#pragma once

#include <string>

namespace zelk::util {

// Throws zelk::Error naming the first rule the name breaks: empty, too long, characters
// other than letters, digits and _ (or a leading digit), or a name the platform sets itself.
void ValidateEnvName(const std::string& name);

}  // namespace zelk::util
