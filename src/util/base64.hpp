// Standard Base64 (with padding) as API answers carry binary bodies in it.
#pragma once

#include <string>
#include <string_view>

namespace zelk::util {

// Decodes standard Base64 with padding; line breaks (CR, LF) are skipped. Throws zelk::Error
// "illegal base64 data at input byte N" for anything else.
std::string decodeBase64(std::string_view text);

}  // namespace zelk::util
