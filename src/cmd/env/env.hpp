// `zelk env`: a project's plain and secret variables, references to secret stores and their
// synchronisation; the subcommands' constructors and what set, unset and ref share.
#pragma once

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "api/env/env.hpp"
#include "util/gotext.hpp"

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newEnvCmd(App& app);
std::unique_ptr<cli::Command> newEnvLsCmd(App& app);
std::unique_ptr<cli::Command> newEnvSetCmd(App& app);
std::unique_ptr<cli::Command> newEnvUnsetCmd(App& app);
std::unique_ptr<cli::Command> newEnvRefCmd(App& app);
std::unique_ptr<cli::Command> newEnvSyncCmd(App& app);

// The SOURCE column of `env ls`.
std::string envSource(const api::EnvVar& v);

// The flags of a change: set's own, and the redeploy flags that set, unset and ref share.
struct EnvChangeOptions {
    bool secret = false;
    std::string fromFile;
    bool noDeploy = false;
    Duration timeout = std::chrono::minutes(10);
};

// --no-deploy (with its help text) and --timeout of the redeploy.
void bindEnvDeployFlags(cli::Command& cmd, EnvChangeOptions& o, const char* noDeployHelp);

// A usage error for a name that is not a valid variable name.
void validEnvName(const std::string& name);

// Sets and removes variables in one update, reports what changed and redeploys the live
// version unless noDeploy.
void applyEnv(std::stop_token ctx, App& app, const std::map<std::string, std::string>& set,
              const std::vector<std::string>& remove, bool secret, bool noDeploy, Duration timeout);

}  // namespace zelk::cmd
