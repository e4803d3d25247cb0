// The `zelk dev invoke` command, which the `dev` command adds below it.
#pragma once

#include <memory>

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newDevInvokeCmd(App& app);

}  // namespace zelk::cmd
