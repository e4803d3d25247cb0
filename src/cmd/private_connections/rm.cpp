// `zelk private-connections rm`: remove a connection from its region after a confirmation.
#include "api/client.hpp"
#include "api/private_connections/private_connections.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/private_connections/private_connections.hpp"
#include "cmd/scopes/project_scope.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Removes one private connection, identified by a reference within the chosen scope. The worker
// resolves the scope, looks the connection up, asks for confirmation with its real name, and then
// deletes it by ID. The handler reads both the group's shared options and the command's own
// `--yes`.
struct PconnRmOptions {
    bool yes = false;
};

void runPconnRm(std::stop_token ctx, App& app, const PconnOptions& o, const PconnRmOptions& rm, const std::string& ref) {
    auto s = projectScope(ctx, app, o.env);
    api::PrivateConnection pc = api::FindPrivateConnection(*s.client, ctx, s.project.ID, s.env, ref);
    app.confirm("Remove the private connection " + pc.Name + " of " + s.label(), rm.yes);
    api::DeletePrivateConnection(*s.client, ctx, s.project.ID, pc.ID);
    app.Progress("Removed {} from {}.", pc.Name, s.label());
    // For a person the progress line is the whole result; machine-readable output also gets a
    // document.
    if (!app.Printer().Machine()) return;
    // Built from the connection looked up earlier, because the delete call's result is not used.
    Json doc = {{"removed", true}, {"name", pc.Name}, {"environment", pc.EnvironmentName()}};
    app.Printer().Print(doc);
}

}  // namespace

std::unique_ptr<cli::Command> newPconnRmCmd(App& app, const std::shared_ptr<PconnOptions>& o) {
    auto rmo = std::make_shared<PconnRmOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm NAME";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove a connection from its region; its variables leave the workload";
    rm->Args = cli::ExactArgs(1);
    rm->Flags().BoolVar(&rmo->yes, "yes", "y", false, "do not ask for confirmation");
    // Both option objects are captured by value as shared pointers, which keeps the flag targets
    // alive.
    rm->Run = [&app, o, rmo](cli::Command& c, const std::vector<std::string>& args) {
        runPconnRm(c.Context(), app, *o, *rmo, args[0]);
    };
    return rm;
}

}  // namespace zelk::cmd
