#include "cmd/helpers/version_message.hpp"

#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

bool settingName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return false;
    return true;
}

}  // namespace

std::string versionMessage(std::string_view change, const std::vector<std::string>& names) {
    for (const auto& n : names)
        if (!settingName(n)) throw Error("a version message names settings only, not " + util::quote(n));
    return "zelk " + std::string(change) + ": " + util::join(names, ", ");
}

}  // namespace zelk::cmd
