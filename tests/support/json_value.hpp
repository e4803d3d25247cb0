// JSON text as a value, for comparing what was sent or printed with what a test expects.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zelk::test {

inline nlohmann::json J(const std::string& s) { return nlohmann::json::parse(s); }

}  // namespace zelk::test
