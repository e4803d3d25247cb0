// `zelk mcp config`: the MCP endpoint, what the server offers and the configuration snippets
// of the agent clients.
#include <fmt/format.h>

#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/agent_snippets/agent_snippets.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/mcp/mcp.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Prints what an agent client needs to reach the MCP service: the address, the server's
// description and configuration snippets. The flags land in one options struct, which the handler
// receives as a copy. The handler looks up the endpoint, settles on OAuth or token mode from the
// flags and the server's document, builds the snippets for that mode and prints one value with a
// matching table. The token, if it comes from stdin, must be read before the mode is chosen,
// because its presence decides the default.
struct MCPConfigOptions {
    std::string client;
    std::string auth;
    std::string token;
    bool tokenStdin = false;
};

// Zero days stands for a token without an expiry: 0 gives "until revoked", while 30 gives a count
// of days.
std::string daysLabel(int64_t days) { return days == 0 ? "until revoked" : countLabel(days, "day"); }

void describeServer(output::TableWriter& t, const api::MCPInfo& info) {
    std::string server = info.Server.Title.empty() ? info.Server.Name : info.Server.Title;
    if (!info.Server.Version.empty()) server += " " + info.Server.Version;
    t.KV("Server", server);
    t.KV("Protocol", info.ProtocolVersions.empty() ? "-" : fmt::format("{}", fmt::join(info.ProtocolVersions, ", ")));
    // Without OAuth the rows end here, so neither the metadata address nor the token lifetimes are
    // shown.
    if (!info.OAuth.Enabled) {
        t.KV("Auth", "API token (Authorization: Bearer)");
        return;
    }
    t.KV("Auth", "OAuth 2.1 (the client signs in through the browser) or an API token");
    // The trimmed copy serves only the test for blank text; the row shows the field as received.
    std::string meta(util::trimSpace(info.OAuth.ResourceMetadata));
    t.KV("OAuth metadata", meta.empty() ? "-" : info.OAuth.ResourceMetadata);
    std::vector<int64_t> lifetimes = info.Lifetimes();
    if (lifetimes.empty()) return;
    std::vector<std::string> labels;
    for (int64_t d : lifetimes) labels.push_back(daysLabel(d));
    t.KV("Token lifetimes",
         fmt::format("{} (default {})", fmt::join(labels, ", "), daysLabel(info.DefaultDays())));
}

// The options come by value because --token-stdin overwrites o.token below; the struct bound to
// the flags stays as parsed.
void runMCPConfig(std::stop_token ctx, App& app, MCPConfigOptions o) {
    auto c = app.Client();
    if (o.tokenStdin) {
        // Stdin is claimed before it is read. The line read replaces a --token value, and a blank
        // line leaves the token empty, as if none had been given.
        app.claimStdin("--token-stdin");
        o.token = std::string(util::trimSpace(app.readLine("")));
    }
    MCPEndpoint ep = mcpEndpoint(ctx, *c);
    // A server without the MCP document has no Info and counts as one that offers no OAuth.
    const bool oauthOffered = ep.Info && ep.Info->OAuth.Enabled;

    std::string mode;
    if (!o.auth.empty()) {
        if (o.auth != "oauth" && o.auth != "token") throw usageErrorf("--auth must be oauth or token");
        // This also refuses --auth oauth with --token-stdin, since the line read is in o.token by
        // now.
        if (o.auth == "oauth" && !o.token.empty())
            throw usageErrorf("--auth oauth sends no token; leave out --token");
        // Only a warning: the mode stays oauth and the snippets are still printed.
        if (o.auth == "oauth" && !oauthOffered)
            app.Warn("this Zelk API does not offer OAuth for MCP clients; use --auth token");
        mode = o.auth;
    } else {
        // A given token selects token mode even where OAuth is offered. With OAuth offered and no
        // token the mode is oauth.
        mode = (!oauthOffered || !o.token.empty()) ? "token" : "oauth";
    }

    // In oauth mode the token is empty here: the check above refuses the pair, and the default
    // picks token mode when one is given.
    std::vector<MCPSnippet> snippets = mcpSnippets(o.client, "zelk", ep.URL, mode == "oauth", o.token);

    // Members in key order, as a map prints.
    Json value = Json::object();
    value["auth"] = mode;
    value["endpoint"] = ep.URL;
    if (ep.Info) value["mcp"] = ep.Info->Raw;
    value["snippets"] = snippets;
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.KV("Endpoint", ep.URL);
        t.KV("Transport", "Streamable HTTP");
        if (ep.Info) describeServer(t, *ep.Info);
        t.KV("Client auth", mode == "oauth" ? "OAuth: the URL is enough" : "API token");
        noteSnippets(t, snippets);
        if (mode == "token" && o.token.empty()) {
            t.Note("");
            t.Note("Create a token for the agent with `zelk mcp token create` (it prints these snippets with the "
                   "token).");
        }
    });
}

}  // namespace

std::unique_ptr<cli::Command> newMCPConfigCmd(App& app) {
    // Shared with the Run lambda, which newMCPCmd also copies to the `mcp` group, so the options
    // must outlive this function and the flags' raw pointers into them stay valid.
    auto o = std::make_shared<MCPConfigOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "config";
    cmd->Aliases = {"connect"};
    cmd->Short = "Print the MCP endpoint and the configuration of Claude Code, Claude Desktop, Cursor and VS Code";
    cmd->Long =
        "Print how to connect an AI agent client to the Zelk MCP server.\n\n"
        "With OAuth (the default where the server offers it) a client needs the URL only and signs in\n"
        "through the browser. With --auth token it sends an API token: --token or --token-stdin embeds\n"
        "one, otherwise the snippets read it from ZELK_TOKEN or ask for it. `zelk mcp token create`\n"
        "makes a token for an agent.";
    cmd->Example =
        "  zelk mcp\n"
        "  zelk mcp config --client cursor --auth token\n"
        "  zelk mcp token create --preset read --client claude-code";
    cmd->Args = cli::NoArgs();
    cmd->Flags().StringVar(&o->client, "client", "", "", "only this client: claude-code, claude-desktop, cursor or vscode");
    cmd->Flags().StringVar(&o->auth, "auth", "", "",
                           "oauth or token (default: oauth where the server offers it, else token)");
    cmd->Flags().StringVar(&o->token, "token", "", "",
                           "API token to embed in the snippets (it ends up in the client's configuration)");
    cmd->Flags().BoolVar(&o->tokenStdin, "token-stdin", "", false, "read the token to embed from stdin");
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runMCPConfig(c.Context(), app, *o); };
    return cmd;
}

}  // namespace zelk::cmd
