// `zelk private-connections ls`: the connections and the variables they give.
#include "api/client.hpp"
#include "api/private_connections/private_connections.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/private_connections/private_connections.hpp"
#include "cmd/scopes/project_scope.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

namespace {

// Fetches the connections of the project or environment that the group's options select and prints
// them, one table row per connection. The list is handed to the printer as data, and the callback
// describes the table form.
void runPconnLs(std::stop_token ctx, App& app, const PconnOptions& o) {
    auto s = projectScope(ctx, app, o.env);
    auto list = api::ListPrivateConnections(*s.client, ctx, s.project.ID, s.env);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("NAME", "ENVIRONMENT", "HOST", "PORT", "ROUTING KEY", "SSLMODE", "VARIABLES");
        for (const auto& pc : list)
            t.Row(pc.Name, pc.EnvironmentName(), pc.Host, std::to_string(pc.Port), pc.RoutingKey, pc.SSLMode,
                  pconnVariables(pc));
        // The header is still printed for an empty list, and the note tells which scope was
        // searched.
        if (list.empty()) t.Note("No private connections on {}.", s.label());
    });
}

}  // namespace

std::unique_ptr<cli::Command> newPconnLsCmd(App& app, const std::shared_ptr<PconnOptions>& o) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the private connections and the variables they give";
    ls->Args = cli::NoArgs();
    // Copies of this handler can outlive the command object, since it holds the options by shared
    // pointer; `app` is held by reference and must outlive it.
    ls->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runPconnLs(c.Context(), app, *o); };
    return ls;
}

}  // namespace zelk::cmd
