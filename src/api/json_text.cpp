/*
 * Shortens a JSON library exception's text to its message; text without the bracketed prefix
 * passes unchanged.
 */
#include "api/json_text.hpp"

namespace zelk::api {

std::string jsonErrorText(const std::exception& e) {
    std::string s = e.what();
    if (s.rfind("[json.exception.", 0) == 0) {
        auto close = s.find("] ");
        if (close != std::string::npos) s.erase(0, close + 2);
    }
    return s;
}

}  // namespace zelk::api
