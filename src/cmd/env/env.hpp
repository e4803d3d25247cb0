// `zelk env`: a project's plain and secret variables, references to secret stores and their
// synchronisation.
#pragma once

#include <memory>
#include <string>

#include "api/env.hpp"

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newEnvCmd(App& app);
std::unique_ptr<cli::Command> newEnvRefCmd(App& app);

// The SOURCE column of `env ls`.
std::string envSource(const api::EnvVar& v);

}  // namespace zelk::cmd
