// The one reader of what the user gives from a file or standard input. A value that goes to the
// server as text (a secret, a message, a manifest, a PEM file, a credentials list) is refused,
// before any request, when it is not UTF-8: by its file (or "standard input") and the offset of
// the first byte that is not, never repaired into U+FFFD. A value that may be any bytes goes on
// exactly as read, through the *Bytes readers.
#pragma once

#include <string>

namespace zelk::cmd {

struct App;

// "-" or "@-": all of standard input; "@path": the whole file; anything else: the text itself.
// `who` names the reader when standard input is claimed (one reader per command).
std::string readArg(App& app, const std::string& value, const std::string& who = "an argument \"-\"");

// "-": all of standard input; anything else: the whole file at that path.
std::string readFileArg(App& app, const std::string& path, const std::string& who = "a file \"-\"");

// readArg and readFileArg for a value whose road judges the bytes itself (JSON, event data):
// whatever bytes the file or standard input holds, unchecked.
std::string readArgBytes(App& app, const std::string& value, const std::string& who);
std::string readFileArgBytes(App& app, const std::string& path, const std::string& who);

// Empty value: no bytes (the flag was not given). Otherwise readArg's bytes, which must be one
// JSON text as userJSON takes it (usage error "<flag> is not valid JSON"); returned unchanged but
// for a byte-order mark before it, which is no part of the value.
std::string readJSONArg(App& app, const std::string& flag, const std::string& value);

// The value of a secret: prompted without echo on a terminal, otherwise read from standard
// input (one trailing line end removed).
std::string readSecretValue(App& app, const std::string& name);

// The answer to a prompt without echo (App::ReadSecret), as text.
std::string readSecretAnswer(App& app, const std::string& prompt);

// One line of standard input, claimed for --token-stdin, without white space around it; a read
// failure (end of input before any text too) is "read the token from stdin: <cause>".
std::string readTokenLine(App& app);

}  // namespace zelk::cmd
