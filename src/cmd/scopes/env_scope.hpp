// The --env scope that many commands share: the flag, turning its value into the environment
// name a command sends (empty: the project's own workload), and the wording of a server
// without environments.
#pragma once

#include <exception>
#include <stop_token>
#include <string>

#include "api/environments/environments.hpp"

namespace zelk::api {
class Client;
struct Project;
}  // namespace zelk::api
namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

// "this Zelk API has no environments (an older Zelk version)"
inline constexpr const char* kNoEnvironments =
    "this Zelk API has no environments (an older Zelk version)";

// Registers the local flag --env (default empty) bound to target.
void addEnvFlag(cli::Command& cmd, std::string* target);

// Reads one environment with a single request. A server without environments becomes the
// kNoEnvironments error; every other error, an unknown environment included, passes through.
api::Environment resolveEnvironment(std::stop_token ctx, const api::Client& client,
                                    const api::Project& project, const std::string& name);

// The environment name a command sends: empty for an empty flag (no request), otherwise the
// name as the server spells it in the resolved record.
std::string environmentScope(std::stop_token ctx, const api::Client& client,
                             const api::Project& project, const std::string& name);

// Rewords ErrNotSupported (or an error wrapping it) as kNoEnvironments; anything else, and no
// error, is kept.
std::exception_ptr environmentsErr(std::exception_ptr err);

// Runs f; its error goes through environmentsErr.
template <class F>
auto withEnvironmentsErr(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        std::rethrow_exception(environmentsErr(std::current_exception()));
    }
}

}  // namespace zelk::cmd
