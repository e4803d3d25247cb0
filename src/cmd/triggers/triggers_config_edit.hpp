// Editing a trigger's configuration from the command line: the change flags of add and update,
// dotted keys into the configuration object, value texts read as JSON or kept as text, and the
// write-only secrets that travel beside the configuration.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/gotext.hpp"
#include "util/json_fwd.hpp"

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

struct triggerChangeFlags {
    std::vector<std::string> set;
    std::vector<std::string> unset;
    std::vector<std::string> secrets;
    std::string secretIn;  // the secret --secret-stdin reads; empty without the flag
    bool primary = false;
    bool noDeploy = false;
    Duration timeout = std::chrono::minutes(10);

    // Puts --set, --unset (only with withUnset), --secret, --secret-stdin, --primary,
    // --no-deploy and --timeout on cmd.
    void registerFlags(cli::Command& cmd, bool withUnset);
    // Only --no-deploy and --timeout, for the commands that change no configuration.
    void registerDeployFlags(cli::Command& cmd);

    // The --secret items, then the value --secret-stdin reads (winning over a --secret of the
    // same name); none when there are no secrets. Usage errors for bad items.
    std::optional<std::map<std::string, std::string>> secretValues(App& app) const;
};

// The segments of a dotted key; throws zelk::Error "empty key" or "empty segment".
std::vector<std::string> configPath(const std::string& key);

// A value text as stored under the key whose last segment is `last`: one JSON value (numbers
// as 64-bit integers when they fit, else doubles, else kept as written: see api::parseUserJSON),
// a comma list for events and projects, else the text unchanged.
Json parseConfigValue(const std::string& last, const std::string& text);

// Whole numbers within the signed 64-bit range become signed 64-bit integers, at any depth;
// larger ones that fit 64 bits stay unsigned integers, so each goes back exactly as written.
Json& normalizeNumbers(Json& v);

// Applies every --set item in order, then every --unset item; returns config. Throws the usage
// error of the first bad item (earlier edits stay in config).
Json& applySets(Json& config, const std::vector<std::string>& sets, const std::vector<std::string>& unsets);

}  // namespace zelk::cmd
