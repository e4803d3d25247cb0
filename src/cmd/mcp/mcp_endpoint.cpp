// The MCP service's address, as `mcp config` and `mcp token create` print it.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "cmd/mcp/mcp.hpp"
#include "util/errors.hpp"

namespace zelk::cmd {

MCPEndpoint mcpEndpoint(std::stop_token ctx, const api::Client& c) {
    try {
        api::MCPInfo info = api::GetMCPInfo(c, ctx);
        std::string url = info.Endpoint;
        return {url, std::move(info)};
    } catch (const std::exception& e) {
        if (!is(e, api::ErrNotSupported)) throw;
    }
    std::string base = c.ConsoleURL();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return {base + "/mcp", std::nullopt};
}

}  // namespace zelk::cmd
