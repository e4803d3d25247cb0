// `zelk env`: a project's plain and secret variables, references to secret stores and their
// synchronisation; and the dotenv reader that other commands share.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "api/env/env.hpp"

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

std::unique_ptr<cli::Command> newEnvCmd(App& app);
std::unique_ptr<cli::Command> newEnvRefCmd(App& app);

// KEY=VALUE lines of a dotenv file: blank lines and "#" comments skipped, an "export " prefix
// dropped, one pair of matching quotes around a value removed, nothing else interpreted; a
// later line wins. A line without "=" fails with "<path>:<line>: not KEY=VALUE".
std::map<std::string, std::string> readEnvFile(const std::string& path);

// The SOURCE column of `env ls`.
std::string envSource(const api::EnvVar& v);

}  // namespace zelk::cmd
