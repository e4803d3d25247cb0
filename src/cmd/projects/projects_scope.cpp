// Which project a `zelk projects` subcommand acts on.
#include "api/client.hpp"
#include "api/projects/projects_types.hpp"
#include "cmd/app/app.hpp"
#include "cmd/projects/projects.hpp"

namespace zelk::cmd {

std::pair<std::shared_ptr<api::Client>, api::Project> patchProject(std::stop_token ctx, App& app,
                                                                   const std::vector<std::string>& args) {
    if (!args.empty()) app.ProjectRef = args[0];
    return app.Project(ctx);
}

}  // namespace zelk::cmd
