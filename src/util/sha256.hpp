// SHA-256 digests of files and byte strings.
#pragma once

#include <string>
#include <string_view>

namespace zelk::util {

// Digest of the file's whole content as 64 lower-case hex digits. Throws zelk::Error
// ("open PATH: …" / "read PATH: …") when the file cannot be read.
std::string fileSHA256(const std::string& path);

// Digest of the bytes as 64 lower-case hex digits.
std::string sha256Hex(std::string_view data);

}  // namespace zelk::util
