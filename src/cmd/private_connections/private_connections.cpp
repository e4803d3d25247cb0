// `zelk private-connections`: links from the region of a project's workload, or of one of its
// environments, to a managed PostgreSQL database through Skupper. Without a subcommand it
// lists them.
#include "cli/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/private_connections/private_connections.hpp"

namespace zelk::cmd {

namespace {

const char* kPconnExample =
    "  zelk private-connections ls\n"
    "  zelk private-connections add orders --routing-key orders-db --link @link.yaml \\\n"
    "      --database orders --username app --password-stdin < password.txt\n"
    "  zelk private-connections add orders --env staging --routing-key orders-db --link @link.yaml \\\n"
    "      --database orders --username app --password-stdin < password.txt\n"
    "  zelk private-connections status orders\n"
    "  zelk private-connections rm orders --env staging --yes";

}  // namespace

std::unique_ptr<cli::Command> newPrivateConnectionsCmd(App& app) {
    auto o = std::make_shared<PconnOptions>();
    auto group = std::make_unique<cli::Command>();
    group->Use = "private-connections";
    group->Aliases = {"private-connection", "pconn"};
    group->Short = "Private connections to a managed PostgreSQL database (Skupper) of a project or an environment";
    group->Example = kPconnExample;
    group->Args = cli::NoArgs();
    group->PersistentFlags().StringVar(&o->env, "env", "", "",
                                       "an environment of the project (zelk environments) instead of its own workload");

    auto ls = newPconnLsCmd(app, o);
    group->Run = ls->Run;
    group->AddCommand(std::move(ls));
    group->AddCommand(newPconnAddCmd(app, o));
    group->AddCommand(newPconnStatusCmd(app, o));
    group->AddCommand(newPconnRmCmd(app, o));
    return group;
}

}  // namespace zelk::cmd
