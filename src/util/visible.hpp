// Text from outside as it may reach a terminal.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace zelk::util {

// Control characters (C0, DEL and C1) other than those in `keep` are written as escapes
// (\x1b, \r, \n, \t, \u009b) and bytes that are not valid UTF-8 as \xNN, so text from a
// server or a file cannot move the cursor, retitle the window or forge lines and columns.
std::string visible(std::string_view s, std::string_view keep = {});

// visible appended to `out`, so a long text is not made in a copy of its own first.
void appendVisible(std::string& out, std::string_view s, std::string_view keep = {});

// visible written to `os` a slice at a time, so a long text is not held a second time whole.
void writeVisible(std::ostream& os, std::string_view s, std::string_view keep = {});

}  // namespace zelk::util
