// SHA-256 digests of files and byte strings.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

namespace zelk::platform {
class ReadableFile;
}

namespace zelk::util {

// Digest of the file's whole content as 64 lower-case hex digits. Throws zelk::Error
// ("open PATH: …" / "read PATH: …") when the file cannot be read, and CanceledError when
// `ctx` asks to stop (checked between read blocks, so a large file does not hold up Ctrl+C).
std::string fileSHA256(const std::string& path, std::stop_token ctx = {});
// As fileSHA256, of a file already open, from where it stands to its end.
std::string fileSHA256(platform::ReadableFile& file, std::stop_token ctx = {});

// Digest of the bytes as 64 lower-case hex digits.
std::string sha256Hex(std::string_view data);

}  // namespace zelk::util
