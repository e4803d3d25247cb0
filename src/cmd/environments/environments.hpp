// `zelk environments`: a project's environments with their overrides and secrets. The pure
// parts (flags to a request, the views) are here for the tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/environments/environments.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::output {
class TableWriter;
}
namespace zelk::api {
class Client;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newEnvironmentsCmd(App& app);
std::unique_ptr<cli::Command> newEnvironmentsLsCmd(App& app);
std::unique_ptr<cli::Command> newEnvironmentsShowCmd(App& app);
std::unique_ptr<cli::Command> newEnvironmentsCreateCmd(App& app);
std::unique_ptr<cli::Command> newEnvironmentsUpdateCmd(App& app);
std::unique_ptr<cli::Command> newEnvironmentsDeleteCmd(App& app);
std::unique_ptr<cli::Command> newEnvironmentsSecretsCmd(App& app);

// Lists the project's environments: the group run alone and ls.
void runEnvironmentsLs(std::stop_token ctx, App& app);
// Prints one environment (show, create, update), with a note under the table when given.
void printEnvironment(App& app, const api::Environment& e, const std::string& note = "");

// The values of the create and change flags; only flags given on the command line count.
struct environmentFlags {
    std::string region, branch, cpu, schedule, stream;
    bool requiresApproval = false, autoDeploy = true, noInheritSecrets = false, inheritSecrets = true;
    std::vector<std::string> env;
    int64_t memory = 0, minScale = 0, maxScale = 0, timeout = 0, position = 0;
    bool scaleToZero = true;
    std::vector<std::string> warm;
    bool noWarm = false, projectWarm = false;
};

// Whether a flag was given, by name.
using GivenFunc = std::function<bool(const std::string&)>;
// Looks a region up by name or id and returns its id.
using RegionFunc = std::function<std::string(const std::string&)>;

// Builds the request from the given flags over `current` (the environment's overrides on a
// change, none on a create). Usage errors for bad --env and --warm values and warmer flags
// that exclude each other.
api::EnvironmentInput environmentInput(const environmentFlags& f, const GivenFunc& given,
                                       const RegionFunc& region, const api::EnvironmentOverrides* current);
// environmentInput with the flags the command line gave and regions looked up through the API.
api::EnvironmentInput environmentInputFrom(cli::Command& cmd, std::stop_token ctx, const api::Client& c,
                                           const environmentFlags& f, const api::EnvironmentOverrides* current);
// The flags create and update share, then those of one command only.
void bindEnvironmentFlags(cli::Command& cmd, environmentFlags& f, bool create);

// The key/value lines of show, create and update.
void describeEnvironment(output::TableWriter& t, const api::Environment& e);
// The table of ls with the pipeline note.
void environmentsTable(output::TableWriter& t, const api::EnvironmentList& l);
// "off (as the project)", "0 9 * * 1-5 → 2 (organization time zone), its own schedule; …".
std::string environmentWarmLabel(const api::Environment& e);
// One line per override: cpu=500m, scale_schedule=none, env KEY=ab******, env KEY (removed).
std::vector<std::string> overrideLines(const api::EnvironmentOverrides& o);

}  // namespace zelk::cmd
