// `zelk mcp-server`: a project served as an MCP server behind the gateway. Run alone it shows
// the project's server, as `mcp-server get` does.
#include "cli/command.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/mcp_server/mcp_server.hpp"

namespace zelk::cmd {

namespace {

// Assembles the mcp-server command group: each subcommand comes from its own constructor, and the
// group takes ownership of it. The group itself also runs, by borrowing the behaviour of get.
const char* const kServerLong =
    "A project whose function has the http trigger can be served as an MCP server at the console\n"
    "address plus /mcp/servers/ and its handle. The gateway authenticates callers (public, a\n"
    "platform token or OAuth), signs every request it forwards and records the calls. Without a\n"
    "subcommand it shows the project's server (chosen by -p or the project file).";

}  // namespace

std::unique_ptr<cli::Command> newMCPServerCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "mcp-server";
    group->Short = "Serve a project as an MCP server behind Zelk's gateway (access, key, call log, inspector)";
    group->Long = kServerLong;
    group->Args = cli::NoArgs();

    // Built before the others and kept in a variable because its Run and flags are copied first;
    // once moved into the group below, the pointer is empty.
    auto get = newMCPServerGetCmd(app);
    group->Run = get->Run;
    // The borrowed Run reads the --client value, so the group needs that flag too, as in `zelk
    // mcp-server --client cursor`.
    copyFlags(*group, *get);
    group->AddCommand(std::move(get));
    group->AddCommand(newMCPServerLsCmd(app));
    group->AddCommand(newMCPServerTemplatesCmd(app));
    group->AddCommand(newMCPServerSetCmd(app));
    group->AddCommand(newMCPServerRmCmd(app));
    group->AddCommand(newMCPServerRotateKeyCmd(app));
    group->AddCommand(newMCPServerCallsCmd(app));
    group->AddCommand(newMCPServerInspectCmd(app));
    return group;
}

}  // namespace zelk::cmd
