// `zelk network`: a project's access mode with its allow list, and the projects of its region
// allowed to call it on the internal network. Without a subcommand it shows them, as
// `network show` does.
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/network/network.hpp"

namespace zelk::cmd {

namespace {

const char* kNetworkLong =
    "Who reaches a project: from outside the cluster (access mode public, allowlist or internal)\n"
    "and from other projects of the region (the allow list of its internal callers).\n"
    "A project's own pods are known by their address; a caller elsewhere sends the\n"
    "project's ZELK_INTERNAL_TOKEN in the X-Zelk-Internal-Token header.";

}  // namespace

std::unique_ptr<cli::Command> newNetworkCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "network";
    group->Short = "Access mode and internal callers of a project";
    group->Long = kNetworkLong;
    group->Args = cli::NoArgs();

    auto show = newNetworkShowCmd(app);
    group->Run = show->Run;
    group->AddCommand(std::move(show));
    group->AddCommand(newNetworkSetCmd(app));
    group->AddCommand(newNetworkCallersCmd(app));
    return group;
}

}  // namespace zelk::cmd
