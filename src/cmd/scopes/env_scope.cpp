/*
 * Turns an optional environment name into the scope a command sends its requests with. The project
 * is resolved first because the lookup needs its ID; the name then goes through environmentScope
 * to resolveEnvironment, and a failed lookup passes through environmentsErr on its way out.
 */
#include "cmd/scopes/env_scope.hpp"

#include "api/answer_id.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/scopes/project_scope.hpp"

namespace zelk::cmd {

void addEnvFlag(cli::Command& cmd, std::string* target) {
    // The caller's string starts empty, which is the value that means no environment.
    target->clear();
    cmd.Flags().StringVar(target, "env", "", "",
                          "an environment of the project (zelk environments) instead of its own workload");
}

std::exception_ptr environmentsErr(std::exception_ptr err) {
    if (!err) return err;
    try {
        // An exception_ptr can be examined only by throwing it again. The handlers swallow that
        // throw, and returning the original pointer keeps the error's own type.
        std::rethrow_exception(err);
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) return std::make_exception_ptr(Error(kNoEnvironments));
    } catch (...) {
    }
    return err;
}

api::Environment resolveEnvironment(std::stop_token ctx, const api::Client& client,
                                    const api::Project& project, const std::string& name) {
    try {
        return api::GetEnvironment(client, ctx, project.ID, name);
    } catch (...) {
        std::rethrow_exception(environmentsErr(std::current_exception()));
    }
}

std::string environmentScope(std::stop_token ctx, const api::Client& client,
                             const api::Project& project, const std::string& name) {
    if (name.empty()) return "";
    api::Environment env = resolveEnvironment(ctx, client, project, name);
    // An empty name would be the project's own workload, not the environment asked for.
    api::requireMember(env.Name, "environment", "name");
    return env.Name;
}

ProjectScope projectScope(std::stop_token ctx, App& app, const std::string& envFlag) {
    auto [c, p] = app.Project(ctx);
    std::string env = environmentScope(ctx, *c, p, envFlag);
    // The project is moved only now, as environmentScope above still reads its ID.
    return {c, std::move(p), std::move(env)};
}

}  // namespace zelk::cmd
