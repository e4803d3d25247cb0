// `zelk models hub-token`: the organization's Hugging Face token, shown (`status`), set or removed.
#include "api/client.hpp"
#include "api/lookups/lookups.hpp"
#include "api/models/models.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/models/models.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// Shared by status and set, so both print the same fields. The full token is not part of what is
// printed, only the hint from the server.
void printHubToken(App& app, const api::HubTokenStatus& s) {
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.KV("Configured", s.Configured ? "yes" : "no");
        // Hint and date are empty when the server has none to give, and their rows are then
        // dropped instead of shown blank.
        if (!s.Hint.empty()) t.KV("Token", s.Hint);
        if (!s.UpdatedAt.empty()) t.KV("Updated", s.UpdatedAt);
    });
}

// Runs for both the bare group command and its status subcommand.
void runHubTokenStatus(std::stop_token ctx, App& app) {
    auto c = app.Client();
    printHubToken(app, api::HubToken(*c, ctx));
}

// There is deliberately no field for the token itself: it is read at run time from stdin or a
// prompt, not from an argument.
struct HubTokenSetOptions {
    bool tokenStdin = false;
    bool validate = false;
};

// Reads the token from one of two places, refuses an empty one, stores it and prints the new
// status. The token is held only in a local variable and is not written in any message here.
void runHubTokenSet(std::stop_token ctx, App& app, const HubTokenSetOptions& o) {
    std::string token;
    if (o.tokenStdin) {
        token = readTokenLine(app);
    } else {
        // A prompt needs both an interactive session and a ReadSecret function; without either, as
        // in a script, the user is pointed to --token-stdin instead.
        if (!app.interactive() || !app.ReadSecret) throw usageError("pipe the token with --token-stdin");
        // Trims the spaces or line break that often come along when a token is pasted. The result
        // is copied into a string, so token owns its text.
        token = std::string(util::trimSpace(readSecretAnswer(app, "Hugging Face token: ")));
    }
    // Covers both ways of reading, and comes before the client is made, so an empty answer cannot
    // replace a stored token.
    if (token.empty()) throw usageError("no token given");
    auto c = app.Client();
    // The validate choice travels with the request; no check of the token with the Hub is made
    // here.
    auto status = api::SetHubToken(*c, ctx, token, o.validate);
    app.Progress("Stored the Hugging Face token; the regions get it in the background.");
    printHubToken(app, status);
}

// The confirmation has to come first. Its result is not looked at, so a refusal stops the removal
// only by throwing; yes is the value of --yes.
void runHubTokenRemove(std::stop_token ctx, App& app, bool yes) {
    app.confirm("Remove the organization's Hugging Face token", yes);
    auto c = app.Client();
    api::DeleteHubToken(*c, ctx);
    app.Progress("Removed the Hugging Face token.");
}

}  // namespace

// Builds the group and its status, set and rm subcommands. Each is configured first and then moved
// into the group, after which the local pointer is null.
std::unique_ptr<cli::Command> newModelsHubTokenCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "hub-token";
    group->Short = "Show, set or remove the organization's Hugging Face token (gated and private models)";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runHubTokenStatus(cmd.Context(), app); };

    // The same as the bare group command, under a name of its own.
    auto status = std::make_unique<cli::Command>();
    status->Use = "status";
    status->Short = "Show whether a token is set (never its value)";
    status->Args = cli::NoArgs();
    status->Run = [&app](cli::Command& cmd, const std::vector<std::string>&) { runHubTokenStatus(cmd.Context(), app); };
    group->AddCommand(std::move(status));

    // Shared with Run because the flags write into it after this function has returned.
    auto so = std::make_shared<HubTokenSetOptions>();
    auto set = std::make_unique<cli::Command>();
    set->Use = "set";
    set->Short = "Store the token (read from a prompt or --token-stdin, never from an argument)";
    set->Example =
        "  zelk models hub-token set\n"
        "  printf '%s\\n' \"$HF_TOKEN\" | zelk models hub-token set --token-stdin --validate";
    set->Args = cli::NoArgs();
    set->Flags().BoolVar(&so->tokenStdin, "token-stdin", "", false, "read the token from stdin");
    set->Flags().BoolVar(&so->validate, "validate", "", false, "check the token with the Hub first");
    set->Run = [&app, so](cli::Command& cmd, const std::vector<std::string>&) { runHubTokenSet(cmd.Context(), app, *so); };
    group->AddCommand(std::move(set));

    // A shared bool rather than a local one, since both the flag's pointer and Run use it later.
    // It starts as false, so removal asks unless --yes is given.
    auto yes = std::make_shared<bool>(false);
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove the token";
    rm->Args = cli::NoArgs();
    rm->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    rm->Run = [&app, yes](cli::Command& cmd, const std::vector<std::string>&) {
        runHubTokenRemove(cmd.Context(), app, *yes);
    };
    group->AddCommand(std::move(rm));
    return group;
}

}  // namespace zelk::cmd
