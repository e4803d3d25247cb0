// `zelk mcp-server rm`: the project no longer served as an MCP server.
#include "api/client.hpp"
#include "api/mcp/servers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/mcp_server/mcp_server.hpp"

namespace zelk::cmd {

namespace {

// Looks up the project and its hosted server with mcpServerOf, names both in the confirmation
// question, and sends the delete only once app.confirm has returned. The delete is addressed by
// project ID, not by a server ID. The command built further down adds the --yes flag and passes
// its parsed value in when it runs.
void runMCPServerRemove(std::stop_token ctx, App& app, bool yes) {
    auto ref = mcpServerOf(ctx, app);
    app.confirm("Stop serving " + ref.project.Name + " at " + ref.server.URL, yes);
    api::DeleteHostedMCPServer(*ref.client, ctx, ref.project.ID);
    app.Progress("{} is no longer an MCP server; its call log is removed.", ref.project.Name);
}

}  // namespace

std::unique_ptr<cli::Command> newMCPServerRmCmd(App& app) {
    // Flags are parsed after this function has returned, so the bool lives on the heap: BoolVar
    // gets a raw pointer to it, and the copy held by the Run lambda keeps it alive.
    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Stop serving the project as an MCP server (the project stays)";
    rm->Args = cli::NoArgs();
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& c, const std::vector<std::string>&) { runMCPServerRemove(c.Context(), app, *yes); };
    return rm;
}

}  // namespace zelk::cmd
