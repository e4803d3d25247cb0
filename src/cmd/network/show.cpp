// `zelk network show`: the project's access mode, internal URL and allowed callers.
#include "api/client.hpp"
#include "api/network/network.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/network/network.hpp"

namespace zelk::cmd {

namespace {

// Reads the network of the selected project and prints it through the shared view; newNetworkCmd
// copies this command's Run handler, so the bare group gives the same result and the handler must
// not depend on flags of its own.
void runNetworkShow(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    printNetwork(app, api::GetNetwork(*c, ctx, p.ID));
}

}  // namespace

std::unique_ptr<cli::Command> newNetworkShowCmd(App& app) {
    auto show = std::make_unique<cli::Command>();
    show->Use = "show";
    show->Short = "Show the access mode, the internal URL and the allowed callers";
    show->Args = cli::NoArgs();
    show->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runNetworkShow(c.Context(), app); };
    return show;
}

}  // namespace zelk::cmd
