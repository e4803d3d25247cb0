// The code files of a function project: ignore patterns and the collection of the flat set of
// text files that an upload carries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/code/code_types.hpp"

namespace zelk::projectfile {

// Patterns every collection applies.
const std::vector<std::string>& defaultIgnorePatterns();

// Shell-style match of a whole "/"-separated name: * ? [...] (ranges, ^ negation) and
// backslash escapes. A malformed pattern matches nothing.
bool globMatch(std::string_view pattern, std::string_view name);

// Whether a path relative to the project directory is ignored by any of the patterns, matched
// as the file system matches names: with letter case on Linux, without it on Windows.
bool Ignored(const std::string& rel, const std::vector<std::string>& patterns);

// The patterns of the directory's .zelkignore (none when there is no such file). Throws
// zelk::Error when one is there and cannot be read or is not UTF-8 text, since every file it
// names would be uploaded otherwise.
std::vector<std::string> readIgnoreFile(const std::string& dir);

// The project's code files, sorted by name; throws zelk::Error on nested, empty, non-UTF-8 or
// too much code, and on a .zelkignore that readIgnoreFile refuses.
std::vector<api::File> CollectFiles(const std::string& dir, const std::vector<std::string>& extra);

// The limit on names plus contents, in bytes.
inline constexpr size_t maxCodeBytes = 1000000;

}  // namespace zelk::projectfile
