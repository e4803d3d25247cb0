// The subcommands of the `status-page` group, and the view get, set and the group share.
#pragma once

#include <memory>
#include <stop_token>

namespace zelk::cli {
class Command;
}
namespace zelk::api {
class Client;
struct StatusPageSettings;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newStatusPageGetCmd(App& app);
std::unique_ptr<cli::Command> newStatusPageSetCmd(App& app);

// The page's settings and its components as a table (status_page_views.cpp).
void printStatusPage(App& app, const api::Client& c, const api::StatusPageSettings& s);

// Reads the status page and prints it.
void runStatusPageGet(std::stop_token ctx, App& app);

}  // namespace zelk::cmd
