// What several mcp-server commands share: the command's project with its server, the server's
// detail view, and the redeploy a changed gateway key needs before set and rotate-key print.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/mcp/servers.hpp"
#include "cmd/app/app.hpp"
#include "cmd/deploy_steps/redeploy.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/mcp_server/mcp_server.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

using output::Dash;

namespace {

const char* const kRedeployPhrase = "the next `zelk deploy` gives the server its gateway key";

}  // namespace

MCPServerRef mcpServerOf(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    auto s = api::GetHostedMCPServer(*c, ctx, p.ID);
    if (!s) throw api::NotFoundError("MCP server of project", p.Name);
    return {c, std::move(p), std::move(*s)};
}

void mcpServerDetail(output::TableWriter& t, const api::HostedMCPServer& s) {
    t.KV("Project", Dash(s.ProjectName));
    t.KV("Handle", s.Handle);
    t.KV("URL", s.URL);
    t.KV("Access", s.AccessMode);
    t.KV("Path", s.Path);
    t.KV("Audit calls", s.AuditCalls ? "yes" : "no");
    t.KV("Function URL", Dash(s.FunctionURL));
    if (!s.ResourceMetadata.empty()) t.KV("Resource metadata", s.ResourceMetadata);
    t.KV("Key rotated", gitAge(s.KeyRotatedAt));
    if (s.NeedsRedeploy) t.Note("The running deployment has an older gateway key: deploy the project to give it the new one.");
}

// The redeploy a changed gateway key needs, then the result of set and rotate-key.
void mcpServerResult(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                     api::HostedMCPServer s, bool noDeploy, Duration timeout, Json extra) {
    std::optional<api::Deployment> deployment;
    if (s.NeedsRedeploy && !noDeploy) {
        deployment = redeployIfLive(ctx, app, c, p, timeout, kRedeployPhrase);
        if (deployment) {
            try {
                if (auto fresh = api::GetHostedMCPServer(c, ctx, p.ID)) s = std::move(*fresh);
            } catch (const std::exception&) {
                // The change and the redeploy stand; the answer in hand is shown.
                if (ctx.stop_requested()) throw;
            }
        }
    }
    Json value = Json::object();
    value["server"] = s;
    value["redeployed"] = deployment.has_value();
    if (deployment) value["deployment"] = *deployment;
    for (auto& [k, v] : extra.items()) value[k] = v;
    app.Printer().Print(value, [&](output::TableWriter& t) { mcpServerDetail(t, s); });
}

}  // namespace zelk::cmd
