// `zelk tokens ls`: the caller's API tokens and the abilities a token may get.
#include "api/auth/auth.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/tokens/tokens.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Fetches the caller's tokens in one call and prints them either as one JSON object or as a table
// with a row per token. The command object only forwards its stop token and the app, as it has no
// flags or arguments to carry.
void runTokensLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    api::TokenList list = api::ListTokens(*c, ctx);
    // Keys in sorted order, as a map prints.
    Json value = Json::object();
    // Goes into the JSON value alone; the table below has no place for it.
    value["available_abilities"] = list.AvailableAbilities;
    value["tokens"] = list.Tokens;
    app.Printer().Print(value, [&](output::TableWriter& t) {
        t.Header("ID", "NAME", "ABILITIES", "LAST USED", "EXPIRES");
        // Abilities are joined by a bare comma, without a blank, so the cell stays one unbroken
        // word. Dash stands in the two time columns for tokens without such a time.
        for (const auto& tok : list.Tokens)
            t.Row(tok.ID.String(), tok.Name, util::join(tok.Abilities, ","), output::Dash(tok.LastUsedAt),
                  output::Dash(tok.ExpiresAt));
    });
}

}  // namespace

std::unique_ptr<cli::Command> newTokensLsCmd(App& app) {
    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List your API tokens (the one in use is not listed)";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runTokensLs(cmd.Context(), app); };
    return ls;
}

}  // namespace zelk::cmd
