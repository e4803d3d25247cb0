// The `mcp` group: the platform's MCP service for AI agents. Without a subcommand it prints
// the client configuration; `clients` lists and revokes connected OAuth clients, `tools` shows
// the tool catalog.
#include <fmt/format.h>

#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/mcp/mcp.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "projectfile/text.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

struct MCPToolsOptions {
    std::string search;
    std::string group;
    bool allowed = false;
};

std::string joinedOr(const std::vector<std::string>& items, const char* none) {
    return items.empty() ? none : fmt::format("{}", fmt::join(items, ", "));
}

void runMCPClientsLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    std::vector<api::MCPClient> clients = api::MCPClients(*c, ctx);
    app.Printer().Print(clients, [&](output::TableWriter& t) {
        t.Header("CLIENT", "NAME", "REDIRECT HOSTS", "TOKENS", "CONNECTED", "LAST USED");
        for (const auto& cl : clients)
            t.Row(cl.ClientID, cl.Name, joinedOr(cl.RedirectHosts, "-"), std::to_string(cl.Tokens.size()),
                  gitAge(cl.ConnectedAt), gitAge(cl.LastUsedAt));
        if (clients.empty()) t.Note("No OAuth client is connected with your account.");
    });
}

void runMCPClientsRevoke(std::stop_token ctx, App& app, const std::string& ref, bool yes) {
    auto c = app.Client();
    api::MCPClient cl = api::FindMCPClient(*c, ctx, ref);
    app.confirm("Revoke the access of " + cl.Name + " (" +
                    countLabel(static_cast<int64_t>(cl.Tokens.size()), "token") + ")",
                yes);
    int64_t revoked = api::RevokeMCPClient(*c, ctx, cl.ClientID);
    app.Progress("Revoked {} of {}.", countLabel(revoked, "token"), cl.Name);
    Json value = Json::object();
    value["client_id"] = cl.ClientID;
    value["name"] = cl.Name;
    value["revoked"] = revoked;
    app.Printer().Print(value, nullptr);
}

void runMCPTools(std::stop_token ctx, App& app, const MCPToolsOptions& o) {
    auto c = app.Client();
    api::MCPToolCatalog cat = api::MCPTools(*c, ctx);
    const std::string search = projectfile::toLower(o.search);
    std::vector<api::MCPTool> kept;
    for (const auto& t : cat.Tools) {
        if (!o.group.empty() && t.Group != o.group) continue;
        if (o.allowed && !t.Allowed) continue;
        if (!search.empty() &&
            projectfile::toLower(t.Name + " " + t.Title + " " + t.Description).find(search) == std::string::npos)
            continue;
        kept.push_back(t);
    }
    int64_t allowed = std::count_if(kept.begin(), kept.end(), [](const api::MCPTool& t) { return t.Allowed; });
    app.Printer().Print(kept, [&](output::TableWriter& t) {
        t.Header("TOOL", "GROUP", "PERMISSIONS", "ALLOWED", "DESCRIPTION");
        for (const auto& tool : kept)
            t.Row(tool.Name, tool.Group, joinedOr(tool.Permissions, "-"), tool.Allowed ? "yes" : "",
                  output::Truncate(tool.Description, 60));
        t.Note("{}, {} of them allowed for this token.", countLabel(static_cast<int64_t>(kept.size()), "tool"),
               allowed);
    });
}

std::unique_ptr<cli::Command> newMCPClientsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "clients";
    group->Short = "OAuth clients connected with your account (Claude, Cursor, …) and their tokens";
    group->Args = cli::NoArgs();
    auto list = [&app](cli::Command& cmd, const std::vector<std::string>&) { runMCPClientsLs(cmd.Context(), app); };
    group->Run = list;

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the connected clients";
    ls->Args = cli::NoArgs();
    ls->Run = list;
    group->AddCommand(std::move(ls));

    auto yes = std::make_shared<bool>(false);
    auto revoke = std::make_unique<cli::Command>();
    revoke->Use = "revoke CLIENT";
    revoke->Aliases = {"rm", "disconnect"};
    revoke->Short = "Revoke every token a client holds of yours (by client id or name)";
    revoke->Args = cli::ExactArgs(1);
    revoke->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    revoke->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runMCPClientsRevoke(cmd.Context(), app, args[0], *yes);
    };
    group->AddCommand(std::move(revoke));
    return group;
}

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

}  // namespace

std::unique_ptr<cli::Command> newMCPCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "mcp";
    group->Short = "Connect AI agents to the Zelk MCP server: client configuration, tokens, clients, tools";
    group->Long =
        "Zelk serves the Model Context Protocol at the console's address followed by /mcp. AI agents\n"
        "(Claude Code, Claude Desktop, Cursor, VS Code, …) connect there and operate Zelk with exactly\n"
        "the permissions of their token.\n\n"
        "Without a subcommand, zelk mcp prints the connection details and the configuration of the\n"
        "common clients.";
    group->Args = cli::NoArgs();

    auto config = newMCPConfigCmd(app);
    group->Run = config->Run;
    copyFlags(*group, *config);
    group->AddCommand(std::move(config));
    group->AddCommand(newMCPTokenCmd(app));
    group->AddCommand(newMCPClientsCmd(app));
    group->AddCommand(newMCPToolsCmd(app));
    return group;
}

}  // namespace zelk::cmd
