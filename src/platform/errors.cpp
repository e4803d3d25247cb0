/*
 * Builds the text of failed system calls, which PathError joins to operation and path.
 */
#include "platform/errors.hpp"

#include <cstring>
#include <utility>

#include "platform/ascii_case.hpp"

namespace zelk::platform {

std::string errnoText(int err) {
    std::string s = std::strerror(err);
    // Two leading capitals stay, as in an acronym: "No such" becomes "no such", "RPC" stays.
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = asciiLower(s[0]);
    return s;
}

// The base is initialised first, so the message reads both strings before they are moved from.
PathError::PathError(std::string op_, std::string path_, int err_)
    : Error(op_ + " " + path_ + ": " + errnoText(err_)),
      op(std::move(op_)), path(std::move(path_)), err(err_) {}

}  // namespace zelk::platform
