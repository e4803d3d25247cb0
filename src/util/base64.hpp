// Standard Base64 (with padding) of byte strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::util {

std::string base64Encode(std::string_view data);

// The decoded bytes, or nothing when the text is not valid padded standard Base64. Line ends
// inside the text are skipped.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace zelk::util
