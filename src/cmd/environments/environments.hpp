// `zelk environments`, `zelk promote` and `zelk approvals`: a project's environments with their
// overrides and secrets, and promotions of a version along the pipeline. The pure parts (flags
// to a request, the views and formatters) are here for the tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/environments/environments.hpp"
#include "api/environments/promotions.hpp"

namespace zelk::cli {
class Command;
}
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newEnvironmentsCmd(App& app);
std::unique_ptr<cli::Command> newPromoteCmd(App& app);
std::unique_ptr<cli::Command> newApprovalsCmd(App& app);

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

// The key/value lines of show, create and update.
void describeEnvironment(output::TableWriter& t, const api::Environment& e);
// The table of ls with the pipeline note.
void environmentsTable(output::TableWriter& t, const api::EnvironmentList& l);
// "off (as the project)", "0 9 * * 1-5 → 2 (organization time zone), its own schedule; …".
std::string environmentWarmLabel(const api::Environment& e);
// One line per override: cpu=500m, scale_schedule=none, env KEY=ab******, env KEY (removed).
std::vector<std::string> overrideLines(const api::EnvironmentOverrides& o);

// "-" for no version, else its label, else "v<number>".
std::string versionLabel(const std::optional<api::PromotionVersion>& v);
// "from → to" for a plain setting, "+a -b ~c" for a list-like one.
std::string configChangeLine(const api::ConfigChange& c);

}  // namespace zelk::cmd
