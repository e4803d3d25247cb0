// `zelk deploy --env NAME`: the code becomes a version of the project as usual and is deployed
// to one environment; the project file's settings stay unapplied (an environment runs the
// project's configuration with its own overrides).
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "cmd/app/app.hpp"
#include "cmd/deploy_steps/deploy_finish.hpp"
#include "cmd/deploy_steps/deploy_project.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/root/errors.hpp"
#include "projectfile/file.hpp"
#include "projectfile/mapping.hpp"

namespace zelk::cmd {

void runEnvironmentDeploy(std::stop_token ctx, App& app, const DeployOptions& o,
                          const api::Client& client, const std::string& ref,
                          const projectfile::File* file, std::optional<DeployResult>& result) {
    if (!o.image.empty())
        throw usageError(
            "--image changes the project's config; with --env deploy a saved version (--version) "
            "or promote one (zelk promote)");
    if (!o.region.empty())
        throw usageError(
            "--region applies to the project; an environment's region is a setting of it (zelk "
            "environments update --region)");

    const api::Project project = api::FindProject(client, ctx, ref);
    const api::Environment env = resolveEnvironment(ctx, client, project, o.env);

    if (file) {
        auto diff = projectfile::Diff(projectfile::Config(*file), project.Config);
        if (!diff.Changed.Empty())
            app.Warn(
                "zelk.yaml settings ({}) are not applied to a deploy to {}: it runs the project's "
                "config with its own overrides (zelk environments update)",
                fmt::join(diff.Names, ", "), env.Name);
    }

    DeployResult res;
    res.Project = project;
    res.Environment = env.Name;
    result = res;
    deployCode(ctx, app, client, file, o, DeployTarget{.Environment = env.Name}, result);
}

}  // namespace zelk::cmd
