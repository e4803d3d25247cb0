/*
 * Formats one label from a change word and a list of names, touching no state.
 */
#include "cmd/helpers/version_message.hpp"

#include "util/words.hpp"

namespace zelk::cmd {

std::string versionMessage(std::string_view change, const std::vector<std::string>& names) {
    return "zelk " + std::string(change) + ": " + util::join(names, ", ");
}

}  // namespace zelk::cmd
