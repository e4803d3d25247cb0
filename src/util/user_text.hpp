// What the user gives as text (a file, standard input) and the names of the files the user gives
// go to the server as JSON text: bytes that are not UTF-8 are refused by where they came from,
// never repaired into U+FFFD on the way.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace zelk::util {

// Throws Error("<source> is not UTF-8 text: byte 0xNN at offset N") at the first byte of `bytes`
// that begins no valid UTF-8 sequence. `source` is a file's path as the user gave it or
// "standard input"; `base` is where `bytes` begin in it (a line read after others). Text that
// begins with a UTF-16 byte-order mark (what Windows PowerShell 5.1 writes with > and Out-File)
// is told apart, with a word on saving it as UTF-8.
void checkUserText(std::string_view bytes, const std::string& source, int64_t base = 0);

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
