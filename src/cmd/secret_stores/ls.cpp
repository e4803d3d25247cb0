// `zelk secret-stores ls`: the organization's secret stores with their regions.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/secrets/secret_stores.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/secret_stores/secret_stores.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// "-", or the region keys in byte order, each with its status.
std::string storeRegions(const api::SecretStore& s) {
    if (s.Regions.empty()) return "-";
    std::string out;
    for (const auto& [key, st] : s.Regions) out += (out.empty() ? "" : ", ") + key + " " + st.Status;
    return out;
}

}  // namespace

// Fetches the stores first and prints them afterwards; the group command calls this too when it
// runs without a subcommand. The vector is declared outside the try block so that the handler
// covers the request alone and an error while printing is not translated.
void runSecretStoresLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    std::vector<api::SecretStore> stores;
    try {
        stores = api::ListSecretStores(*c, ctx);
    } catch (const std::exception& e) {
        // Only this one error gets a friendlier text. The bare throw below passes on the original
        // exception with its own type, so callers can still tell the other failures apart.
        if (is(e, api::ErrNotSupported)) throw Error("this Zelk API has no secret stores");
        throw;
    }
    app.Printer().Print(stores, [&](output::TableWriter& t) {
        t.Header("NAME", "PROVIDER", "AUTH", "REFERENCES", "REGIONS", "ID");
        for (const auto& s : stores)
            t.Row(s.Name, s.Provider, s.Auth, std::to_string(s.References), storeRegions(s), s.ID);
        // The header is written before the rows, so an empty list shows the column names followed
        // by this hint.
        if (stores.empty()) t.Note("No secret stores yet: register one in Settings \u2192 Secret stores.");
    });
}

std::unique_ptr<cli::Command> newSecretStoresLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the secret stores";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runSecretStoresLs(c.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
