// The `zelk network` commands and the view of a project's network that show and set print.
#pragma once

#include <memory>

namespace zelk::api {
struct Network;
}
namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newNetworkShowCmd(App& app);
std::unique_ptr<cli::Command> newNetworkSetCmd(App& app);
std::unique_ptr<cli::Command> newNetworkCallersCmd(App& app);

// The access mode, the allowed ranges, the internal name and URL and the allowed callers.
void printNetwork(App& app, const api::Network& n);

}  // namespace zelk::cmd
