// Pieces the `zelk runtimes` commands share: region references, the detail and build views,
// and the constructors of the subcommands that change the catalog.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace zelk::api {
class Client;
struct RuntimeDetail;
struct RuntimeBuild;
}  // namespace zelk::api
namespace zelk::output {
class TableWriter;
}
namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

// Region references (each may hold several separated by ",") to region ids, in the order
// given, repeats kept; an empty list when none names a region.
std::vector<std::string> regionIDs(std::stop_token ctx, const api::Client& c,
                                   const std::vector<std::string>& refs);

// The table view of one runtime: its facts, then one row per version.
void runtimeDetail(output::TableWriter& t, const api::RuntimeDetail& d);

// The table view of region image builds.
void runtimeBuildsTable(output::TableWriter& t, const std::vector<api::RuntimeBuild>& builds);

std::unique_ptr<cli::Command> runtimesRegisterCmd(App& app);
std::unique_ptr<cli::Command> runtimesUpdateCmd(App& app);
std::unique_ptr<cli::Command> runtimesRmCmd(App& app);
std::unique_ptr<cli::Command> runtimesValidateCmd(App& app);
std::unique_ptr<cli::Command> runtimesTemplateCmd(App& app);
std::unique_ptr<cli::Command> runtimesBuildCmd(App& app);
std::unique_ptr<cli::Command> runtimesTestDeployCmd(App& app);

// `zelk runtimes patches`: the platform's runtime patch feed.
std::unique_ptr<cli::Command> runtimesPatchesCmd(App& app);
// Adds `patches` and `patch` (apply, pin, unpin) to the `projects` command.
void addProjectPatchCommands(App& app, cli::Command& projects);

}  // namespace zelk::cmd
