// `zelk env sync`: sync the project's secret store references now and show their status.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/projects/projects_types.hpp"
#include "api/secrets/secrets.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/env/env.hpp"
#include "cmd/errors.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Asks the API to refresh the project's secrets, keeps the external ones from the list it returns,
// and prints them with their sync state. The printer receives both a plain value and a callback
// that draws the table from the same selection. The message below replaces the API's own error
// when the server does not support the operation.
inline constexpr const char* kNoSecretStores = "this Zelk API has no secret stores";

void runSync(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    api::SecretList list;
    try {
        list = api::RefreshSecrets(*c, ctx, p.ID);
    } catch (const std::exception& e) {
        // Other errors go on through the bare `throw`, which keeps their original type for the
        // caller.
        if (is(e, api::ErrNotSupported)) throw Error(kNoSecretStores);
        throw;
    }
    std::vector<api::Secret> external;
    for (const auto& s : list.Secrets)
        if (s.External()) external.push_back(s);
    // An empty selection prints as null, as the platform's own tools do.
    std::optional<std::vector<api::Secret>> value;
    // Copied rather than moved, because the table callback still reads `external`.
    if (!external.empty()) value = external;
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.Header("NAME", "REFERENCE", "STATUS", "LAST SYNC", "MESSAGE");
        // A reference without a sync record shows as "pending", with dashes for the time and the
        // message.
        for (const auto& s : external)
            t.Row(s.Name, api::referenceText(s.Reference), s.Sync ? s.Sync->Status : "pending",
                  output::Dash(s.Sync ? s.Sync->SyncedAt : ""), output::Dash(s.Sync ? s.Sync->Message : ""));
        if (external.empty()) t.Note("The project has no secret store references.");
    });
}

}  // namespace

std::unique_ptr<cli::Command> newEnvSyncCmd(App& app) {
    auto sync = std::make_unique<cli::Command>();
    sync->Use = "sync";
    sync->Short = "Sync the secret store references now and show their status";
    sync->Args = cli::NoArgs();
    sync->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runSync(c.Context(), app); };
    return sync;
}

}  // namespace zelk::cmd
