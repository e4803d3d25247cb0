// Standard Base64 (with padding) of byte strings, as API answers carry binary bodies in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::util {

std::string base64Encode(std::string_view data);

// Decodes standard Base64 with padding; line breaks (CR, LF) are skipped. Throws zelk::Error
// "illegal base64 data at input byte N" for anything else.
std::string decodeBase64(std::string_view text);
// The same into `out`, whose memory is reused: a stream decoding piece after piece into one
// string does not allocate or clear it again for each. Throws as decodeBase64 does.
void decodeBase64Into(std::string_view text, std::string& out);

// The same, with nothing instead of the error.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace zelk::util
