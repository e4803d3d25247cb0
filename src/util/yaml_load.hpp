// The one load of a YAML document the program reads (the project file, the contexts file, role
// files, workflow definitions): the text is checked as UTF-8 first, and every scalar comes out as
// UTF-8 text, each escape as the character YAML defines for it.
#pragma once

#include <string>

namespace YAML {
class Node;
class Exception;
}  // namespace YAML

namespace zelk::util {

// The first document of `text` (a file's text, its byte-order mark already taken off), as
// yaml-cpp reads it, with two of the reader's escapes mended: "\N" and "\_" come out of it as
// the lone bytes 0x85 and 0xa0, which are put back as U+0085 and U+00A0. Throws a
// YAML::ParserException at the line and column of a byte that is not UTF-8 or is NUL in `text`
// ("invalid UTF-8 (byte 0xNN); the file must be UTF-8 text", with a word on UTF-16 where the
// bytes are so shaped), and at the node of any text that still is not UTF-8; the reader's own
// errors as they come.
YAML::Node loadYAML(const std::string& text);

// A YAML error as "yaml: line L, column C: <reason>", or "yaml: <reason>" without a place.
std::string yamlErrorText(const YAML::Exception& e);

}  // namespace zelk::util
