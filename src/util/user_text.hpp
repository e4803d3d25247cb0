// What the user gives as text (a file, standard input) and the names of the files the user gives
// go to the server as JSON text: bytes that are not UTF-8 are refused by where they came from,
// never repaired into U+FFFD on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace zelk::util {

// Throws Error("<source> is not UTF-8 text: byte 0xNN at offset N") at the first byte of `bytes`
// that begins no valid UTF-8 sequence: what a request, a JSON text or a WebSocket frame can
// carry (U+0000 included). `source` names where the text came from; `base` is where `bytes`
// begin in it. Text that begins with a UTF-16 byte-order mark is told apart, with a word on
// saving it as UTF-8.
void checkUTF8Text(std::string_view bytes, const std::string& source, int64_t base = 0);

// The user's text (a file, standard input, an answer, an argument, a variable): as
// checkUTF8Text, and a NUL byte is refused too ("<source> is not UTF-8 text: it holds a NUL byte
// at offset N"), since no text file holds one, while UTF-16 without its mark (what Windows
// PowerShell 5.1's >> appends to a file) reads as ASCII with NULs. `source` is a file's path as
// the user gave it or "standard input". Where the bytes have the shape of UTF-16 (a mark at the
// start, or NULs at every other byte) the error carries the same word on saving it as UTF-8.
void checkUserText(std::string_view bytes, const std::string& source, int64_t base = 0);

// Where `bytes` stop being text as checkUserText judges them: the first byte that begins no
// valid UTF-8 sequence or is NUL; npos when there is none.
size_t firstNonText(std::string_view bytes);

// The note for a file refused at `at` (firstNonText's place): " (it is UTF-16, as Windows
// PowerShell 5.1 writes text; save it as UTF-8, ...)" when the bytes there are UTF-16 in shape,
// naming where it begins when the file begins otherwise; empty when they are not.
std::string utf16FileNote(std::string_view bytes, size_t at);

// For a road that words its own refusal of a file's bytes: nothing when they are text as
// checkUserText judges them, else utf16FileNote at the first byte that is not (empty when the
// bytes there are not UTF-16 in shape).
std::optional<std::string> nonTextNote(std::string_view bytes);

// The whole file the user named (a named pipe or a device too, as util::readNamedFile reads
// them), within `limit`, as text: refused as checkUserText refuses, without a byte-order mark
// at its start. A file the program finds by itself (`kinds` Regular) is read as
// platform::readRegularFile reads it: a pipe or a device in its place is refused, never waited for.
std::string readUserTextFile(const std::string& path, std::stop_token stop, int64_t limit = 64LL << 20,
                             platform::FileKinds kinds = platform::FileKinds::RegularOrStream);

// The value of an environment variable the program reads as text (a name, a token, a
// passphrase), refused as checkUserText refuses with the variable as its source
// ("ZELK_EXPORT_PASSPHRASE is not UTF-8 text: ..."). A variable that holds a file name or a
// program's path is read by platform::getEnv, as bytes.
std::string envText(const std::string& name);

// Throws Error("\"<name>\" is not named in UTF-8<why>") when a file name that goes to the server
// as text is not valid UTF-8; `why` says what needs the text name ("; Zelk stores code under
// text names ...").
void checkUTF8Name(std::string_view name, std::string_view why);

}  // namespace zelk::util
