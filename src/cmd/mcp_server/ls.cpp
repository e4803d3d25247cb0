// `zelk mcp-server ls`: the hosted MCP servers of the organization.
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/mcp_server/mcp_server.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

using output::Dash;

namespace {

// Fetches the organization's hosted servers and prints one row for each; it asks the app for a
// client only, so no project has to be chosen.
void runMCPServerList(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto list = api::HostedMCPServers(*c, ctx);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("HANDLE", "PROJECT", "ACCESS", "URL", "REDEPLOY");
        // A server whose deployment is up to date leaves the last cell blank, which makes the
        // "yes" rows stand out.
        for (const auto& s : list) t.Row(s.Handle, Dash(s.ProjectName), s.AccessMode, s.URL, s.NeedsRedeploy ? "yes" : "");
    });
}

}  // namespace

std::unique_ptr<cli::Command> newMCPServerLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the hosted MCP servers of the organization";
    ls->Args = cli::NoArgs();
    // The app is captured by reference and must outlive the command.
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runMCPServerList(c.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
