// `zelk mcp tools`: the tool catalog of the MCP server, the permissions each tool needs and
// whether the token may use it.
#include <algorithm>

#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/mcp/mcp.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/text.hpp"
#include "util/json.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Fetches the whole tool catalog with one request, filters it in memory and hands the remaining
// tools to the printer along with a callback that draws the table. The flags write into a shared
// options object that the Run closure also holds, so it outlives the function that builds the
// command.
struct MCPToolsOptions {
    std::string search;
    std::string group;
    bool allowed = false;
};

void runMCPTools(std::stop_token ctx, App& app, const MCPToolsOptions& o) {
    auto c = app.Client();
    api::MCPToolCatalog cat = api::MCPTools(*c, ctx);
    const std::string search = util::simpleLower(o.search);
    std::vector<api::MCPTool> kept;
    for (const auto& t : cat.Tools) {
        // A tool must pass each filter that was given. The group is compared exactly, case
        // included, so an unknown group leaves an empty list and raises no error.
        if (!o.group.empty() && t.Group != o.group) continue;
        if (o.allowed && !t.Allowed) continue;
        // Both sides are lowered, so `--search LOG` finds a tool named `get_logs`. The three texts
        // are joined with spaces, which lets a search containing a space match across the end of
        // one and the start of the next.
        if (!search.empty() &&
            util::simpleLower(t.Name + " " + t.Title + " " + t.Description).find(search) == std::string::npos)
            continue;
        kept.push_back(t);
    }
    // Counted over the kept tools, not the catalog, so with --allowed both numbers in the note are
    // equal.
    int64_t allowed = std::count_if(kept.begin(), kept.end(), [](const api::MCPTool& t) { return t.Allowed; });
    app.Printer().Print(kept, [&](output::TableWriter& t) {
        t.Header("TOOL", "GROUP", "PERMISSIONS", "ALLOWED", "DESCRIPTION");
        for (const auto& tool : kept)
            t.Row(tool.Name, tool.Group, util::joinOr(tool.Permissions, ", ", "-"), tool.Allowed ? "yes" : "",
                  output::Truncate(tool.Description, 60));
        t.Note("{}, {} of them allowed for this token.", countLabel(static_cast<int64_t>(kept.size()), "tool"),
               allowed);
    });
}

}  // namespace

std::unique_ptr<cli::Command> newMCPToolsCmd(App& app) {
    auto o = std::make_shared<MCPToolsOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "tools";
    cmd->Short = "The tools of the Zelk MCP server, the permissions they need and whether your token may use them";
    cmd->Args = cli::NoArgs();
    cmd->Flags().StringVar(&o->search, "search", "", "", "only tools whose name or description contains this");
    cmd->Flags().StringVar(&o->group, "group", "", "", "only tools of this group");
    cmd->Flags().BoolVar(&o->allowed, "allowed", "", false, "only tools this token may use");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runMCPTools(c.Context(), app, *o); };
    return cmd;
}

}  // namespace zelk::cmd
