// `zelk mcp-server templates`: the starters of hosted MCP servers.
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

// Fetches the list of server templates and prints it, one table row for each template followed by
// a note on how to start from one. The printer gets both the list and a function that draws the
// table. No project is looked up: the client alone is enough.
void runMCPServerTemplates(std::stop_token ctx, App& app) {
    auto c = app.Client();
    auto list = api::MCPServerTemplates(*c, ctx);
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("TEMPLATE", "NAME", "TYPE", "RUNTIME", "REGISTERED", "AVAILABLE", "PATH");
        // A template without a runtime shows a dash, while a false flag leaves its cell empty. A
        // runtime that is registered but not available reads \"yes\" followed by a blank.
        for (const auto& m : list)
            t.Row(m.ID, m.Name, m.ServiceType, Dash(m.Runtime), m.RuntimeRegistered ? "yes" : "",
                  m.RuntimeAvailable ? "yes" : "", m.Path);
        t.Note("Start from a template with `zelk init --runtime mcp-python` (or mcp-node) once its runtime is registered.");
    });
}

}  // namespace

std::unique_ptr<cli::Command> newMCPServerTemplatesCmd(App& app) {
    auto templates = std::make_unique<cli::Command>();
    templates->Use = "templates";
    templates->Short = "Starters of hosted MCP servers (Python, TypeScript, a container image)";
    templates->Args = cli::NoArgs();
    // There are no flags, so the lambda needs nothing but the app.
    templates->Run = [&app](cli::Command& c, const std::vector<std::string>&) {
        runMCPServerTemplates(c.Context(), app);
    };
    return templates;
}

}  // namespace zelk::cmd
