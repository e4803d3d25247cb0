// `zelk mcp-server set`: the project served as an MCP server, or its access mode, path and call
// auditing changed.
#include "api/client.hpp"
#include "api/mcp/servers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/mcp_server/mcp_server.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Creates or changes the MCP server of a project with one request that carries just the settings
// to be changed. The flags are checked first, then the existing server is looked up, because its
// presence decides the default access mode and whether a call without settings is an error. The
// answer then goes to mcpServerResult with the deploy options, as it does after a key rotation.
const char* const kSetLong =
    "Access modes: public (anyone), token (a platform API token of a user who holds\n"
    "mcp.servers.call on the project) or oauth (a token, plus OAuth sign-in for clients that only\n"
    "have the URL). The gateway forwards to the function's URL plus --path (default /mcp).\n"
    "A new server's gateway key reaches the workload with a deploy, so the command redeploys the\n"
    "live version unless --no-deploy is given.";

struct MCPServerSetOptions {
    std::string accessMode, path;
    bool auditCalls = false;
    bool noDeploy = false;
    Duration timeout{};
};

void runMCPServerSet(std::stop_token ctx, App& app, const cli::Command& cmd, const MCPServerSetOptions& o) {
    // Changed separates a flag that was given from one left at its default. That is how
    // --audit-calls=false counts as a setting to send, while leaving the flag out keeps the field
    // unset.
    const bool modeGiven = cmd.Changed("access-mode");
    const bool pathGiven = cmd.Changed("path");
    const bool auditGiven = cmd.Changed("audit-calls");
    // Both value checks come before the project lookup, so a mistyped flag fails without a request
    // for it.
    if (modeGiven && o.accessMode != "public" && o.accessMode != "token" && o.accessMode != "oauth")
        throw usageError("--access-mode must be public, token or oauth");
    // An empty --path counts as given and is refused, as is \"mcp\"; \"/mcp\" passes.
    if (pathGiven && !o.path.starts_with("/")) throw usageError("--path must start with /");
    auto [c, p] = app.Project(ctx);
    auto existing = api::GetHostedMCPServer(*c, ctx, p.ID);
    api::MCPServerInput in;
    // Only a new server gets the token default. For an existing one the mode stays unset, so
    // changing just --path does not ask for token mode on a server that is public.
    if (modeGiven) in.AccessMode = o.accessMode;
    else if (!existing) in.AccessMode = "token";
    if (pathGiven) in.Path = o.path;
    if (auditGiven) in.AuditCalls = o.auditCalls;
    // A bare `set` is enough to create a server, since AccessMode was filled in above. On an
    // existing server it would change nothing and is refused; --no-deploy and --timeout do not
    // count as settings here.
    if (existing && !in.AccessMode && !in.Path && !in.AuditCalls)
        throw usageError("give --access-mode, --path or --audit-calls");
    // The wording below follows the created flag of this answer, not the earlier lookup.
    auto [s, created] = api::SetHostedMCPServer(*c, ctx, p.ID, in);
    if (created) app.Progress("{} is an MCP server at {}.", p.Name, s.URL);
    else app.Progress("MCP server {} updated.", s.Handle);
    mcpServerResult(ctx, app, *c, p, std::move(s), o.noDeploy, o.timeout, Json{{"created", created}});
}

}  // namespace

std::unique_ptr<cli::Command> newMCPServerSetCmd(App& app) {
    auto so = std::make_shared<MCPServerSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set";
    set->Short = "Serve the project as an MCP server, or change its access mode, path and call auditing";
    set->Long = kSetLong;
    set->Example = "  zelk mcp-server set -p weather\n  zelk mcp-server set --access-mode oauth --audit-calls";
    set->Args = cli::NoArgs();
    set->Flags().StringVar(&so->accessMode, "access-mode", "", "", "public, token or oauth (a new server: token)");
    set->Flags().StringVar(&so->path, "path", "", "", "path of the MCP endpoint in the function (default /mcp)");
    set->Flags().BoolVar(&so->auditCalls, "audit-calls", "", false, "record every call in the audit log as well");
    set->Flags().BoolVar(&so->noDeploy, "no-deploy", "", false, "do not redeploy the live version for the gateway key");
    set->Flags().DurationVar(&so->timeout, "timeout", "", std::chrono::minutes(10), "how long to wait for the redeploy");
    // The command itself is passed along with the options because runMCPServerSet has to ask it
    // which flags were given.
    set->Run = [&app, so](cli::Command& c, const std::vector<std::string>&) { runMCPServerSet(c.Context(), app, c, *so); };
    return set;
}

}  // namespace zelk::cmd
