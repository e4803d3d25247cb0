// The writers of variable lines for other programs' readers: a dotenv line (`--dotenv`), which a
// dotenv reader and a shell (`set -a; . ./.env`, in sh or zsh) both read, and a CI step-output line
// (`--output-env`: $GITHUB_OUTPUT, a GitLab dotenv report), read as it stands. Every
// NAME=VALUE line the program prints or writes for such a reader is made here.
#pragma once

#include <string>
#include <string_view>

namespace zelk::cmd {

// A variable name both readers take: letters, digits and "_", not starting with a digit.
bool dotenvName(std::string_view name);

// "NAME=VALUE" and a line feed, the value in the form that a dotenv reader, sh and zsh read as
// the same text: as it is when it holds only letters, digits and "_-.,/@%+", else in single
// quotes, else (a single quote inside) in double quotes. Throws an Error naming the variable
// (never the value, which may be secret) when the name is not a dotenv name, or when no form
// carries the value: a line end, another control character, a backslash, "$" before a name, "{"
// or "(" (dotenv readers expand it, some inside single quotes), or a single quote together with
// a character double quotes expand. The name is the caller's to choose: one that a shell, the
// dynamic loader or a runtime acts on by itself is harmful whatever its value, so a name from
// outside is taken only in the one form its use means.
std::string dotenvLine(std::string_view name, std::string_view value);

// "name=value" and a line feed for a CI system's step outputs, whose reader takes the value as
// it stands after the first "=": written as it is, each line feed or carriage return inside it
// a blank, so no value adds a line of its own. Throws for a name that is not a dotenv name.
std::string stepOutputLine(std::string_view name, std::string_view value);

}  // namespace zelk::cmd
