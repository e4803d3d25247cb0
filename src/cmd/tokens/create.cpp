// `zelk tokens create`: a new API token with the abilities asked for (or a preset's, or all of
// the caller's) and an optional lifetime; its value is printed once.
#include "api/auth/auth.hpp"
#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/helpers/printed_credential.hpp"
#include "cmd/tokens/tokens.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Builds one token request from the command line, sends it and prints the value that comes back.
// The flags are parsed into a shared options record; at run time a copy of it, with the set of
// flags really given, goes to the run function. That function merges abilities, turns the lifetime
// into a timestamp and only then calls the API, so a bad preset or lifetime is refused before
// anything is created. From the reply on, the order matters, because the token already exists
// while its value has yet to reach the user.
struct TokensCreateOptions {
    std::vector<std::string> abilities;
    std::string preset;
    std::string expires;
    cli::GivenFlags given;
};

void runTokensCreate(std::stop_token ctx, App& app, const TokensCreateOptions& o, const std::string& name) {
    auto c = app.Client();

    std::vector<std::string> abilities = o.abilities;
    // Null means no preset was named, so just the --ability values count.
    const std::vector<std::string>* preset = nullptr;
    if (o.preset == "deploy") preset = &api::deployAbilities();
    else if (o.preset == "deploy-create") preset = &api::deployCreateAbilities();
    else if (o.preset == "terraform") preset = &api::terraformAbilities();
    else if (!o.preset.empty()) throw usageErrorf("--preset must be deploy, deploy-create or terraform");
    // A preset adds to --ability and does not replace it: `--ability logs.view --preset deploy`
    // asks for logs.view and the deploy list together.
    if (preset) abilities.insert(abilities.end(), preset->begin(), preset->end());

    api::CreateTokenInput in;
    in.Name = name;
    // An ability named twice, or by both the flag and the preset, is sent once. With neither flag
    // the list is empty, the case the help text describes as every permission of the caller.
    in.Abilities = uniqSorted(abilities).value_or(std::vector<std::string>{});
    // Tests that the flag was given, not that its text is non-empty, so `--expires ""` still goes
    // to parseDays and does not pass for "no expiry".
    if (o.given.Has("expires")) {
        Duration d;
        try {
            d = parseDays(o.expires);
        } catch (const std::exception& e) {
            throw usageErrorf("--expires: {}", e.what());
        }
        // The request carries a point in time, not a lifetime; the flag's name and raw text go
        // along with the parsed duration.
        in.ExpiresAt = util::formatRFC3339(expiryAfter(d, "--expires", o.expires));
    }

    api::CreatedToken created = madeOnce(app, {"API token " + util::quote(in.Name), "created", {"zelk", "tokens", "ls"}},
                                         [&] { return api::CreateToken(*c, ctx, in); });
    Json value = Json::object();
    value["record"] = created.Token;
    value["token"] = created.PlainToken;
    // The value is shown once: should printing it fail, the error names the token to revoke.
    printDone(app, fmt::format("token {} was created (id {})", util::quote(created.Token.Name), created.Token.ID.String()),
              [&] {
                  // Runs ahead of Print, so if it throws, none of the value has been written.
                  checkPrintedCredential("an API token", created.PlainToken);
                  app.Printer().Print(value, [&](output::TableWriter& t) {
                      // The value gets a line of its own with a blank one after it, which keeps it
                      // easy to copy.
                      t.Note(created.PlainToken);
                      t.Note("");
                      t.Note("Token {} created (id {}). Store it now: it is not shown again.",
                             util::quote(created.Token.Name), created.Token.ID.String());
                  });
              });
}

// The deploy and terraform lines are joined from the same lists that runTokensCreate sends, so
// they follow any change there. The deploy-create line is written by hand and has to be edited
// along with its list.
std::string createLong() {
    return "Create an API token. Without --ability or --preset it gets every permission you hold.\n"
           "Scopes are permission names (projects.deploy, code.edit, env.edit, logs.view, …);\n"
           "a token never exceeds its owner's permissions. Presets:\n"
           "  deploy         " +
           util::join(api::deployAbilities(), ", ") +
           "\n"
           "  deploy-create  deploy + projects.create (the first deploy creates the project)\n"
           "  terraform      " +
           util::join(api::terraformAbilities(), ", ");
}

}  // namespace

std::unique_ptr<cli::Command> newTokensCreateCmd(App& app) {
    auto o = std::make_shared<TokensCreateOptions>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create NAME";
    create->Short = "Create an API token; its value is printed once";
    create->Long = createLong();
    create->Example =
        "  zelk tokens create github-actions --preset deploy --expires 90d\n"
        "  zelk tokens create logs-reader --ability logs.view";
    create->Args = cli::ExactArgs(1);
    create->Flags().StringSliceVar(&o->abilities, "ability", "", {},
                                   "permission the token gets (repeatable; default: all of yours)");
    create->Flags().StringVar(&o->preset, "preset", "", "", "scope set: deploy, deploy-create or terraform");
    create->Flags().StringVar(&o->expires, "expires", "", "", "lifetime, e.g. 30d or 720h (default: no expiry)");
    // Holding `o` keeps the record alive that the flags were bound to; `app` is held by reference
    // and must outlive the command.
    create->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        // The given flags are known only at run time and go into a copy, which leaves the shared
        // record as the parser filled it.
        TokensCreateOptions opts = *o;
        opts.given = cmd.Given();
        runTokensCreate(cmd.Context(), app, opts, args[0]);
    };
    return create;
}

}  // namespace zelk::cmd
