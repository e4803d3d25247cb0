#include "util/env_names.hpp"

#include <set>

#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::util {

namespace {

// Set by the platform in every workload.
const std::set<std::string> reservedEnvNames = {
    "PORT", "K_SERVICE", "K_CONFIGURATION", "K_REVISION", "ZELK_MODE", "ZELK_HANDLER", "ZELK_FILENAME",
};

// The platform's own names are upper case; a name matches one whatever its ASCII case.
}  // namespace

void ValidateEnvName(const std::string& name) {
    if (name.empty()) throw Error("empty variable name");
    if (name.size() >= 256)
        throw Error("invalid variable name " + quote(name.substr(0, 32) + "\xE2\x80\xA6") +
                    ": at most 255 characters");
    for (size_t i = 0; i < name.size(); i++) {
        char c = name[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!(letter || (digit && i > 0)))
            throw Error("invalid variable name " + quote(name) +
                        ": use letters, digits and _ and do not start with a digit");
    }
    if (reservedEnvNames.count(asciiUpper(name)))
        throw Error(name + " is set by Zelk and cannot be changed");
}

}  // namespace zelk::util
