// Room for the records of a list answer, reserved before it is read: a record can be large,
// and a list that grows by doubling holds its old and new storage at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::api {

// The number of elements of the list parseJSONList would hand out (the list at the end of
// `path`, {"data"} when none is given), by a quick scan of the text; the answer is not checked,
// so it serves only to reserve room.
size_t countListElements(std::string_view text);
size_t countListElements(std::string_view text, const std::vector<std::string>& path);

// Reserves room for the list of `body`, bounded by the body's size in case the count is off.
template <class T>
void reserveList(std::vector<T>& items, const std::string& body) {
    items.reserve(std::min(countListElements(body), 8 * body.size() / sizeof(T) + 1));
}
template <class T>
void reserveList(std::vector<T>& items, const std::string& body, const std::vector<std::string>& path) {
    items.reserve(std::min(countListElements(body, path), 8 * body.size() / sizeof(T) + 1));
}

}  // namespace zelk::api
