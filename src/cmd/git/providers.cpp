// zelk git providers: the installation's git providers (GitHub Apps, GitLab and Forgejo/Gitea
// instances) listed, shown, added, changed and removed; secrets come from files or stdin.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/git/git.hpp"
#include "api/git/providers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/git/git.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

// The flags create and update share.
struct gitpFlags {
    // An empty field here does not tell whether its flag was given; input asks the given flags for
    // that.
    std::string name, baseURL, apiURL, clientID, appID, appSlug;
    // Paths, not secrets. The contents are read in input, and "-" stands for stdin.
    std::string clientSecretFile, privateKeyFile, webhookFile;
    // Two switches give three outcomes: on, off, or neither, which leaves the provider's state out
    // of the request.
    bool enable = false, disable = false;

    // Binds to this object's own fields, so it must not move between here and the run. Both
    // commands keep it in a shared options object for that reason.
    void register_(cli::Command& cmd) {
        auto& f = cmd.Flags();
        f.StringVar(&name, "name", "", "", "display name");
        f.StringVar(&baseURL, "base-url", "", "", "address of a self-hosted GitLab or a Forgejo/Gitea instance");
        f.StringVar(&apiURL, "api-url", "", "", "API address when it differs (GitHub Enterprise, a GitLab behind a proxy)");
        f.StringVar(&clientID, "client-id", "", "", "OAuth client id (GitHub App, GitLab OAuth application)");
        f.StringVar(&appID, "app-id", "", "", "GitHub: the App's numeric id");
        f.StringVar(&appSlug, "app-slug", "", "", "GitHub: the App's slug (the last part of github.com/apps/SLUG)");
        f.StringVar(&clientSecretFile, "client-secret-file", "", "", "file (or - for stdin) with the OAuth client secret")
            .form = cli::ValueForm::Bytes;
        f.StringVar(&privateKeyFile, "private-key-file", "", "", "GitHub: file (or - for stdin) with the App's PEM private key")
            .form = cli::ValueForm::Bytes;
        f.StringVar(&webhookFile, "webhook-secret-file", "", "",
                    "GitHub: file (or - for stdin) with the App's webhook secret (16+ characters)")
            .form = cli::ValueForm::Bytes;
        f.BoolVar(&enable, "enable", "", false, "allow projects to connect through the provider");
        f.BoolVar(&disable, "disable", "", false, "stop new connections through the provider");
    }

    // The body of the given flags; the secret files are read here, before any request.
    api::GitProviderInput input(App& app, const cli::GivenFlags& given) const {
        if (enable && disable) throw usageError("--enable and --disable exclude each other");
        // Adds three comparisons as 0 or 1. Stdin can be read to its end once, so a second "-" is
        // refused before any file is opened.
        int fromStdin = (clientSecretFile == "-") + (privateKeyFile == "-") + (webhookFile == "-");
        if (fromStdin > 1) throw usageError("only one secret can come from stdin (-)");
        api::GitProviderInput in;
        // Pairs each flag name with its text and the request field it fills. Presence decides, not
        // content: `--api-url ""` sends an empty value, while a flag left out leaves the field
        // unset.
        for (auto [flag, value, member] :
             {std::tuple{"name", &name, &in.Name}, {"base-url", &baseURL, &in.BaseURL}, {"api-url", &apiURL, &in.APIURL},
              {"client-id", &clientID, &in.ClientID}, {"app-id", &appID, &in.AppID}, {"app-slug", &appSlug, &in.AppSlug}})
            if (given.Has(flag)) *member = util::trimmed(*value);
        // With neither switch IsEnabled stays unset, which is how an update leaves it alone.
        if (enable) in.IsEnabled = true;
        if (disable) in.IsEnabled = false;
        for (auto [flag, path, member] : {std::tuple{"client-secret-file", &clientSecretFile, &in.ClientSecret},
                                          {"private-key-file", &privateKeyFile, &in.PrivateKey},
                                          {"webhook-secret-file", &webhookFile, &in.WebhookSecret}}) {
            // Here an empty path counts as not given, unlike the text flags above.
            if (path->empty()) continue;
            // Line ends at the end of the file are dropped, so "abc\r\n" becomes "abc", while
            // other blanks in a secret are kept. The private key is treated differently: it is
            // trimmed on both sides and ends in exactly one newline.
            std::string text = readFileArg(app, *path, std::string("--") + flag);
            while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
            // Trims only for the test, so a file of blanks is refused while the stored text keeps
            // its own.
            if (util::trimSpace(text).empty()) throw usageErrorf("--{} is empty", flag);
            *member = member == &in.PrivateKey ? util::trimmed(text) + "\n" : text;
        }
        // Measured after the line ends are gone: 15 characters and a newline are still too short.
        // The size counts bytes.
        if (in.WebhookSecret && in.WebhookSecret->size() < 16)
            throw usageError("the webhook secret needs at least 16 characters");
        return in;
    }
};

// Prefers the web address, then the base address, then a dash.
std::string providerURL(const api::GitProviderInfo& p) {
    return output::Dash(p.WebURL.empty() ? p.BaseURL : p.WebURL);
}

std::string connectModes(const api::GitProviderInfo& p) { return joinOrDash(p.ConnectModes); }

// Lines for optional values are left out when empty, while the state lines are printed for each
// provider.
void gitpDetail(output::TableWriter& t, const api::GitProviderInfo& p) {
    t.KV("Name", p.Name);
    t.KV("Type", gitProviderLabel(p.Type));
    t.KV("ID", p.ID);
    t.KV("URL", providerURL(p));
    if (!p.APIURL.empty()) t.KV("API URL", p.APIURL);
    const std::string appID = p.AppID.String();
    // A slug "zelk-deploy" with id 123456 gives "zelk-deploy (id 123456)". Without a slug,
    // trimming removes the leading blank.
    if (!appID.empty() || !p.AppSlug.empty()) t.KV("GitHub App", util::trimmed(p.AppSlug + " (id " + appID + ")"));
    if (!p.ClientID.empty()) t.KV("Client id", p.ClientID);
    t.KV("Enabled", yesOrBlank(p.IsEnabled));
    t.KV("Configured", yesOrBlank(p.Configured));
    t.KV("Connects with", connectModes(p));
    // The answer says whether a secret is stored, and only its kind is shown.
    std::vector<std::string> stored;
    if (p.HasPrivateKey) stored.push_back("private key");
    if (p.HasWebhookSecret) stored.push_back("webhook secret");
    if (p.HasClientSecret) stored.push_back("client secret");
    t.KV("Stored secrets", joinOrDash(stored));
    t.KV("Projects", std::to_string(p.LinksCount));
    // Returns before the heading, so it does not appear with nothing under it.
    if (p.URLs.empty()) return;
    t.Note("");
    t.Note("Enter at the provider:");
    // Labels are padded to nine columns; a longer one pushes its address to the right.
    for (const auto& [name, url] : p.URLs) t.Note("  {:<9} {}", name + " URL", url);  // std::map: byte order
}

// The common last step of get, create and update, so all three print the same form.
void printProvider(App& app, const api::GitProviderInfo& p) {
    app.Printer().Print(p, [&](output::TableWriter& t) { gitpDetail(t, p); });
}

// Serves both the bare `providers` command and `providers ls`.
void runGitProvidersList(std::stop_token ctx, App& app) {
    auto providers = api::ListGitProviders(*app.Client(), ctx);
    app.Printer().Print(providers, [&](output::TableWriter& t) {
        t.Header("NAME", "TYPE", "URL", "ENABLED", "CONFIGURED", "CONNECTS WITH", "PROJECTS", "ID");
        for (const auto& p : providers)
            t.Row(p.Name, gitProviderLabel(p.Type), providerURL(p), yesOrBlank(p.IsEnabled), yesOrBlank(p.Configured),
                  connectModes(p), std::to_string(p.LinksCount), p.ID);
    });
}

struct GitProviderCreateOptions {
    std::string type;
    gitpFlags flags;
    // Filled at run time from the command line; it lets input tell an empty flag from an absent
    // one.
    cli::GivenFlags given;
};

// Checks the type, then the name, then reads the secrets, then checks what the type needs. The
// request goes out last, so a refused command creates nothing.
void runGitProviderCreate(std::stop_token ctx, App& app, const GitProviderCreateOptions& o) {
    // Case and outer blanks do not matter: " Gitea " becomes "gitea" and then "forgejo", the one
    // name used from here on.
    std::string type = util::asciiLower(util::trimSpace(o.type));
    if (type == "gitea") type = "forgejo";
    if (type != "github" && type != "gitlab" && type != "forgejo")
        throw usageError("--type must be github, gitlab or forgejo");
    // Comes before input, so a forgotten name is reported without reading files or stdin.
    if (util::trimSpace(o.flags.name).empty()) throw usageError("give --name");
    api::GitProviderInput in = o.flags.input(app, o.given);
    // Treats an empty value like an absent one, so `--app-id ""` does not meet the requirement.
    auto missing = [](const std::optional<std::string>& v) { return !v || v->empty(); };
    if (type == "github") {
        // Collects every gap before throwing. Without the slug and the private key the message is
        // "a GitHub App needs --app-slug, --private-key-file", so one run shows them all.
        std::vector<std::string> need;
        for (auto [flag, value] : {std::pair{"--app-id", &in.AppID}, {"--app-slug", &in.AppSlug},
                                   {"--client-id", &in.ClientID}, {"--client-secret-file", &in.ClientSecret},
                                   {"--private-key-file", &in.PrivateKey},
                                   {"--webhook-secret-file", &in.WebhookSecret}})
            if (missing(*value)) need.push_back(flag);
        // Keeps the message alphabetical whatever the order of the list above.
        std::sort(need.begin(), need.end());
        if (!need.empty()) throw usageErrorf("a GitHub App needs {}", fmt::join(need, ", "));
    }
    if (type == "forgejo" && missing(in.BaseURL)) throw usageError("a Forgejo/Gitea provider needs --base-url");
    // Set from the normalised word, since input leaves the type alone.
    in.Type = type;
    auto created = api::CreateGitProvider(*app.Client(), ctx, in);
    app.Progress("Added git provider {}.", created.Name);
    printProvider(app, created);
}

struct GitProviderUpdateOptions {
    gitpFlags flags;
    cli::GivenFlags given;
};

// Builds and checks the request before looking the provider up, so a command without settings ends
// without a request.
void runGitProviderUpdate(std::stop_token ctx, App& app, const GitProviderUpdateOptions& o, const std::string& ref) {
    api::GitProviderInput in = o.flags.input(app, o.given);
    if (in.Empty()) throw usageError("give at least one setting to change");
    auto c = app.Client();
    // The argument is resolved to a provider first, and the change is then addressed by its ID.
    auto found = api::FindGitProvider(*c, ctx, ref);
    auto updated = api::UpdateGitProvider(*c, ctx, found.ID, in);
    app.Progress("Updated git provider {}.", updated.Name);
    printProvider(app, updated);
}

void runGitProviderGet(std::stop_token ctx, App& app, const std::string& ref) {
    printProvider(app, api::FindGitProvider(*app.Client(), ctx, ref));
}

struct GitProviderRemoveOptions {
    bool yes = false;
};

struct GitProviderRemoved {
    // True by default and when built below, because the record is made only after the delete call
    // has returned.
    bool Deleted = true;
    std::string ID, Name;
};
ZELK_RECORD_DEFINE(GitProviderRemoved, F("deleted", &GitProviderRemoved::Deleted), F("id", &GitProviderRemoved::ID),
                   F("name", &GitProviderRemoved::Name))

void runGitProviderRemove(std::stop_token ctx, App& app, const GitProviderRemoveOptions& o, const std::string& ref) {
    auto c = app.Client();
    // Looked up before the question, so a wrong reference fails early and the question names the
    // provider that will go.
    auto p = api::FindGitProvider(*c, ctx, ref);
    app.confirm("Remove git provider " + p.Name + " and its linked installations", o.yes);
    api::DeleteGitProvider(*c, ctx, p.ID);
    app.Progress("Removed git provider {}.", p.Name);
    // Printed for machine output only; for people the progress line above is the whole answer.
    if (app.Printer().Machine()) app.Printer().Print(GitProviderRemoved{true, p.ID, p.Name});
}

// Describes the same requirements runGitProviderCreate enforces, so change the two together.
const char* kProviderCreateLong =
    "Adds a git provider through which projects connect their repositories.\n"
    "\n"
    "  github   a GitHub App: needs --app-id, --app-slug, --client-id and the three secret files\n"
    "           (--client-secret-file, --private-key-file, --webhook-secret-file), all of them.\n"
    "  gitlab   the public GitLab service, or a self-hosted one named by --base-url. --client-id\n"
    "           with --client-secret-file enable sign-in through OAuth; without them projects\n"
    "           connect with an access token.\n"
    "  forgejo  a Forgejo or Gitea instance (also --type gitea): needs --base-url; projects\n"
    "           connect with an access token.\n"
    "\n"
    "Secrets come from files or standard input (-), never from arguments, and are never shown\n"
    "again. The answer lists the URLs to enter at the provider (webhook, setup, callback).";

// "Only the flags given are sent" rests on gitpFlags::input, which leaves the field of an absent
// flag unset.
const char* kUpdateLong =
    "Changes a git provider. Only the flags given are sent: a secret file replaces the stored\n"
    "secret, a secret left out keeps it. The type cannot change.";

std::unique_ptr<cli::Command> newGitProviderGetCmd(App& app) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "get PROVIDER";
    cmd->Short = "Show a git provider and the URLs to enter at the provider";
    // Exactly one argument is what makes reading args[0] in the closure valid; update and rm
    // depend on the same check.
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runGitProviderGet(c.Context(), app, args[0]);
    };
    return cmd;
}

// Adds the commands that work on a single provider. Each one with flags gets its own options
// object, held by its closure, so the bound fields live as long as the command.
void addGitProviderAdminCommands(App& app, cli::Command& group) {
    group.AddCommand(newGitProviderGetCmd(app));

    auto co = std::make_shared<GitProviderCreateOptions>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create --type github|gitlab|forgejo --name NAME";
    create->Short = "Add a GitHub App, a GitLab instance or a Forgejo/Gitea instance";
    create->Long = kProviderCreateLong;
    create->Example =
        "  zelk git providers create --type github --name GitHub --app-id 123456 --app-slug zelk-deploy \\\n"
        "    --client-id Iv1.abc --client-secret-file secret.txt --private-key-file app.pem \\\n"
        "    --webhook-secret-file webhook.txt\n"
        "  zelk git providers create --type forgejo --name Codeberg --base-url https://codeberg.org";
    create->Args = cli::NoArgs();
    create->Run = [&app, co](cli::Command& c, const std::vector<std::string>&) {
        // Works on a copy, so the object the flags are bound to is not changed by the run.
        GitProviderCreateOptions o = *co;
        o.given = c.Given();
        runGitProviderCreate(c.Context(), app, o);
    };
    create->Flags().StringVar(&co->type, "type", "", "", "github, gitlab or forgejo (also gitea)");
    co->flags.register_(*create);
    // The group owns the command from here and create is empty, so all set-up has to come before
    // this line.
    group.AddCommand(std::move(create));

    // Separate from the options of create, although both use gitpFlags; otherwise the flags of the
    // two commands would write to the same fields.
    auto uo = std::make_shared<GitProviderUpdateOptions>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update PROVIDER";
    update->Short = "Change a git provider (flags left out keep their values)";
    update->Long = kUpdateLong;
    update->Example =
        "  zelk git providers update GitHub --private-key-file new-key.pem\n"
        "  zelk git providers update Codeberg --disable";
    update->Args = cli::ExactArgs(1);
    update->Run = [&app, uo](cli::Command& c, const std::vector<std::string>& args) {
        GitProviderUpdateOptions o = *uo;
        // Taken from the running command, because the given flags are not known while the tree is
        // being built.
        o.given = c.Given();
        runGitProviderUpdate(c.Context(), app, o, args[0]);
    };
    uo->flags.register_(*update);
    group.AddCommand(std::move(update));

    auto ro = std::make_shared<GitProviderRemoveOptions>();
    auto rm = std::make_unique<cli::Command>();
    rm->Use = "rm PROVIDER";
    rm->Aliases = {"remove", "delete"};
    rm->Short = "Remove a git provider (refused while projects are connected through it)";
    rm->Args = cli::ExactArgs(1);
    // Reads the options when the command runs, after `--yes` has had its chance to set them.
    rm->Run = [&app, ro](cli::Command& c, const std::vector<std::string>& args) {
        runGitProviderRemove(c.Context(), app, *ro, args[0]);
    };
    rm->Flags().BoolVar(&ro->yes, "yes", "y", false, "do not ask for confirmation");
    group.AddCommand(std::move(rm));
}

}  // namespace

// Builds the group with a run closure of its own, so `zelk git providers` lists the providers just
// as its `ls` subcommand does.
std::unique_ptr<cli::Command> newGitProvidersCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "providers";
    group->Short = "Git providers of the installation: list, add, change, remove (git_providers.manage)";
    group->Long =
        "Git providers are the GitHub Apps, GitLab instances and Forgejo/Gitea instances through\n"
        "which projects connect their repositories. Managing them needs the permission\n"
        "git_providers.manage.";
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runGitProvidersList(c.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List git providers: type, address, connect modes, connected projects";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runGitProvidersList(c.Context(), app); };
    group->AddCommand(std::move(ls));
    // Takes the group by reference and adds to it, so it has to run before the group is returned.
    addGitProviderAdminCommands(app, *group);
    return group;
}

}  // namespace zelk::cmd
