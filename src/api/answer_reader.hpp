// The one reader of API answer texts. Every answer is parsed here, so limits on what an
// answer may hold are checked in one place. A list answer can be read element by element: a
// long list is never held as one JSON value next to the records made from it.
#pragma once

#include <functional>
#include <string>

#include "util/json_fwd.hpp"

namespace zelk::api {

// Parses a whole answer. Errors of the JSON reader pass through.
Json parseAnswer(const std::string& text);

// Receives the list of an answer: begin() when a list starts (again, for a repeated key),
// then each element in order.
struct ListSink {
    std::function<void()> begin;
    std::function<void(Json&& item)> item;
};

// Parses an answer whose list (a bare array, or the `data` array of an object) goes to `sink`
// element by element as it is read. Returns the rest of the document, the list left empty in
// its place. Errors of the JSON reader pass through.
Json parseAnswerList(const std::string& text, const ListSink& sink);

}  // namespace zelk::api
