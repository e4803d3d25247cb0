// `zelk secret-stores`: the organization's external secret stores, and what a store has to
// trust so that a region's cluster may read from it; alone it lists the stores.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/secret_stores/secret_stores.hpp"

namespace zelk::cmd {

namespace {

const char* kStoresLong =
    "A project secret can refer to a value in one of the organization's secret stores (`zelk env\n"
    "ref`); the External Secrets Operator in the project's region reads it with the region's own\n"
    "identity. A store never gets a credential from the platform: it trusts the region cluster's\n"
    "service account issuer instead (`zelk secret-stores trust`). Stores are registered in the\n"
    "console (Settings, Secret stores) or through the API with the permission\n"
    "secret_stores.manage.";

}  // namespace

std::unique_ptr<cli::Command> newSecretStoresCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "secret-stores";
    group->Aliases = {"secret-store"};
    group->Short = "Secret stores of the organization (Vault / OpenBao, AWS, GCP, Azure)";
    group->Long = kStoresLong;
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runSecretStoresLs(c.Context(), app); };
    group->AddCommand(newSecretStoresLsCmd(app));
    group->AddCommand(newSecretStoresTrustCmd(app));
    return group;
}

}  // namespace zelk::cmd
