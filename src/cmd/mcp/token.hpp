// Choosing the abilities of an agent's token: presets, tool groups, permission keys, or the
// picker on a terminal.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace zelk::api {
class Client;
}

namespace zelk::cmd {

struct App;

// "read", "deploy", "full".
const std::vector<std::string>& mcpTokenPresets();
// The keys of the "deploy" preset: those of `tokens create --preset deploy` with logs.view and
// metrics.view, sorted.
const std::vector<std::string>& mcpDeployAbilities();

// Every permission of the user (all), or the keys: trimmed, without repeats, in byte order.
struct MCPAbilities {
    std::vector<std::string> keys;
    bool all = false;
};

MCPAbilities mcpTokenAbilities(std::stop_token ctx, App& app, const api::Client& c, const std::string& preset,
                               const std::vector<std::string>& groups, const std::vector<std::string>& scopes);
// Asks on the terminal which groups of the tool catalog the agent may use.
MCPAbilities mcpPickScopes(std::stop_token ctx, App& app, const api::Client& c);

}  // namespace zelk::cmd
