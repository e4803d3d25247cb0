// The list join of the tokens commands: the abilities of a token and of a preset.
#include "cmd/tokens/tokens.hpp"

namespace zelk::cmd {

std::string tokensJoined(const std::vector<std::string>& items, const std::string& sep) {
    std::string s;
    for (size_t i = 0; i < items.size(); i++) s += (i ? sep : "") + items[i];
    return s;
}

}  // namespace zelk::cmd
