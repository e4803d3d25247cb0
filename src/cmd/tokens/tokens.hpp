// The `zelk tokens` commands and the list join that ls and create share.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newTokensLsCmd(App& app);
std::unique_ptr<cli::Command> newTokensCreateCmd(App& app);
std::unique_ptr<cli::Command> newTokensRmCmd(App& app);

// The items with `sep` between each two, empty items kept.
std::string tokensJoined(const std::vector<std::string>& items, const std::string& sep);

}  // namespace zelk::cmd
