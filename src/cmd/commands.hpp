// Constructors of the built-in top-level commands, which the root adds in its fixed order.
#pragma once

#include <memory>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newInitCmd(App& app);
std::unique_ptr<cli::Command> newRuntimesCmd(App& app);

}  // namespace zelk::cmd
