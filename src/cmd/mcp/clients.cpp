// `zelk mcp clients`: the OAuth clients connected with the user's account, listed and revoked.
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/mcp/mcp.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Shows the OAuth clients connected with the account and withdraws the access of one of them. Both
// actions take an API client from the app, make their requests through the api functions and hand
// the result to the app's printer. The group and its ls subcommand run one shared lambda, so both
// print the same table. Revoking first resolves the argument to a client, then asks, and only then
// sends the request.
void runMCPClientsLs(std::stop_token ctx, App& app) {
    auto c = app.Client();
    std::vector<api::MCPClient> clients = api::MCPClients(*c, ctx);
    app.Printer().Print(clients, [&](output::TableWriter& t) {
        t.Header("CLIENT", "NAME", "REDIRECT HOSTS", "TOKENS", "CONNECTED", "LAST USED");
        for (const auto& cl : clients)
            t.Row(cl.ClientID, cl.Name, util::joinOr(cl.RedirectHosts, ", ", "-"), std::to_string(cl.Tokens.size()),
                  gitAge(cl.ConnectedAt), gitAge(cl.LastUsedAt));
        // The header is already written here, so an empty list shows the column titles and this
        // note.
        if (clients.empty()) t.Note("No OAuth client is connected with your account.");
    });
}

void runMCPClientsRevoke(std::stop_token ctx, App& app, const std::string& ref, bool yes) {
    auto c = app.Client();
    // Resolved before the prompt, which needs the name and the token count. The later request uses
    // the ClientID found here, so the argument may also be a name.
    api::MCPClient cl = api::FindMCPClient(*c, ctx, ref);
    app.confirm("Revoke the access of " + cl.Name + " (" +
                    countLabel(static_cast<int64_t>(cl.Tokens.size()), "token") + ")",
                yes);
    // The count comes from the answer and not from cl.Tokens, which was read before the prompt and
    // may be out of date.
    int64_t revoked = api::RevokeMCPClient(*c, ctx, cl.ClientID);
    app.Progress("Revoked {} of {}.", countLabel(revoked, "token"), cl.Name);
    Json value = Json::object();
    value["client_id"] = cl.ClientID;
    value["name"] = cl.Name;
    value["revoked"] = revoked;
    app.Printer().Print(value, nullptr);
}

}  // namespace

std::unique_ptr<cli::Command> newMCPClientsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "clients";
    group->Short = "OAuth clients connected with your account (Claude, Cursor, …) and their tokens";
    group->Args = cli::NoArgs();
    auto list = [&app](cli::Command& cmd, const std::vector<std::string>&) { runMCPClientsLs(cmd.Context(), app); };
    group->Run = list;

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the connected clients";
    ls->Args = cli::NoArgs();
    ls->Run = list;
    group->AddCommand(std::move(ls));

    // The flag keeps only a raw pointer. The copy captured by Run keeps the bool alive after this
    // function returns.
    auto yes = std::make_shared<bool>(false);
    auto revoke = std::make_unique<cli::Command>();
    revoke->Use = "revoke CLIENT";
    revoke->Aliases = {"rm", "disconnect"};
    revoke->Short = "Revoke every token a client holds of yours (by client id or name)";
    revoke->Args = cli::ExactArgs(1);
    revoke->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    revoke->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>& args) {
        runMCPClientsRevoke(cmd.Context(), app, args[0], *yes);
    };
    group->AddCommand(std::move(revoke));
    return group;
}

}  // namespace zelk::cmd
