// The `zelk context` commands and the builder of their plain leaf commands.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newContextLsCmd(App& app);
std::unique_ptr<cli::Command> newContextUseCmd(App& app);
std::unique_ptr<cli::Command> newContextRmCmd(App& app);
std::unique_ptr<cli::Command> newContextCurrentCmd(App& app);

// A command with its use line, aliases, short help, argument check and run, and no flags.
using ContextFunc = std::function<void(cli::Command&, const std::vector<std::string>&)>;
std::unique_ptr<cli::Command> contextLeaf(const std::string& use, std::vector<std::string> aliases,
                                          const std::string& short_, ContextFunc args, ContextFunc run);

}  // namespace zelk::cmd
