// The App's project lookup: the project named by flag, environment or project file, found
// through the API client.
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "cmd/app/app.hpp"

namespace zelk::cmd {

std::pair<std::shared_ptr<api::Client>, api::Project> App::Project(std::stop_token ctx) {
    std::string ref = ProjectName();
    std::shared_ptr<api::Client> c = Client();
    api::Project p = api::FindProject(*c, ctx, ref);
    return {std::move(c), std::move(p)};
}

}  // namespace zelk::cmd
