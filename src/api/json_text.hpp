// The JSON library's error texts as the client shows them.
#pragma once

#include <exception>
#include <string>

namespace zelk::api {

// The error text of the JSON library without its "[json.exception.x.y] " prefix.
std::string jsonErrorText(const std::exception& e);

}  // namespace zelk::api
