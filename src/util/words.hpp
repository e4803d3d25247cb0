// Texts made of words: a list joined with a separator, and the words for a yes-or-no value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelk::util {

// The items with `sep` between each two. Every item takes its place, an empty one too
// ({"", "b"} joined by "," is ",b"); no items give "". Items are anything a string appends.
template <class Items>
std::string join(const Items& items, std::string_view sep) {
    std::string out;
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += sep;
        first = false;
        out += item;
    }
    return out;
}
inline std::string join(const std::vector<std::string>& items, std::string_view sep) {
    return join<std::vector<std::string>>(items, sep);
}
// The same, except that empty items before the first text add nothing, separator included
// ({"", "b"} joined by "," is "b", {"a", "", "b"} is "a,,b"): for labels whose first part may be
// missing.
inline std::string joinFromFirstText(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += sep;
        out += item;
    }
    return out;
}
// `none` for no items, else join(items, sep) (so a list of one empty item gives "").
inline std::string joinOr(const std::vector<std::string>& items, std::string_view sep, std::string_view none) {
    return items.empty() ? std::string(none) : join(items, sep);
}

// "yes" or "no".
inline std::string yesNo(bool b) { return b ? "yes" : "no"; }
// "on" or "off".
inline std::string onOff(bool b) { return b ? "on" : "off"; }

}  // namespace zelk::util
