// `zelk mcp-server rotate-key`: a new gateway key, and the redeploy that gives the server it.
#include "api/client.hpp"
#include "api/mcp/servers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/mcp_server/mcp_server.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Replaces the gateway key of a project's MCP server, then leaves the rest to mcpServerResult,
// which receives the updated server, the --no-deploy choice and the timeout. The rotation comes
// first, so a failure in that last step leaves the key already rotated. The options are filled by
// flag parsing and read when Run calls runMCPServerRotate.
const char* const kRotateLong =
    "The gateway signs every request to the server with its key; a new key reaches the workload\n"
    "with a deploy. For seven days after a rotation the gateway signs with both keys, so a\n"
    "deployment that still has the old key keeps working: deploy the project within that time.\n"
    "The command redeploys the live version unless --no-deploy is given. The key itself is never\n"
    "shown; the server reads it from ZELK_MCP_GATEWAY_KEY.";

struct MCPServerRotateOptions {
    bool yes = false;
    bool noDeploy = false;
    Duration timeout{};
};

// The server is looked up before the question so that the prompt can show its handle. An exception
// from confirm leaves before the rotation request is sent.
void runMCPServerRotate(std::stop_token ctx, App& app, const MCPServerRotateOptions& o) {
    auto ref = mcpServerOf(ctx, app);
    app.confirm("Rotate the gateway key of " + ref.server.Handle, o.yes);
    auto [s, message] = api::RotateMCPServerKey(*ref.client, ctx, ref.project.ID);
    // An empty message prints no progress line, but the JSON passed to mcpServerResult carries the
    // message field either way.
    if (!message.empty()) app.Progress("{}", message);
    mcpServerResult(ctx, app, *ref.client, ref.project, std::move(s), o.noDeploy, o.timeout,
                    Json{{"message", message}});
}

}  // namespace

std::unique_ptr<cli::Command> newMCPServerRotateKeyCmd(App& app) {
    // One options object is shared by the flag pointers and the Run lambda, whose copy keeps it
    // alive after this function returns.
    auto ro = std::make_shared<MCPServerRotateOptions>();
    auto rotate = std::make_unique<cli::Command>();
    rotate->Use = "rotate-key";
    rotate->Short = "Create a new gateway key and redeploy so the server gets it";
    rotate->Long = kRotateLong;
    rotate->Args = cli::NoArgs();
    rotate->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    rotate->Flags().BoolVar(&ro->noDeploy, "no-deploy", "", false, "only rotate; the next deploy gives the server the key");
    rotate->Flags().DurationVar(&ro->timeout, "timeout", "", std::chrono::minutes(10), "how long to wait for the redeploy");
    rotate->Run = [&app, ro](cli::Command& c, const std::vector<std::string>&) { runMCPServerRotate(c.Context(), app, *ro); };
    return rotate;
}

}  // namespace zelk::cmd
