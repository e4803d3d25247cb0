// zelk git repos, installations, connect and disconnect: linking a project to a provider
// repository through a GitHub App installation, an access token or a GitLab sign-in.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/errors.hpp"
#include "cmd/git/git.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

namespace {

// Addresses from the server go to the browser only through the App's opener, which refuses
// anything but http and https. Whether it opened is no concern of the command: the address
// has been printed and the command ends as it would anyway.
void openQuietly(App& app, const std::string& url) {
    if (!app.OpenURL) return;
    try {
        app.OpenURL(url);
    } catch (const std::exception&) {
    }
}

// The credential flags of connect and repos.
struct gitConnectFlags {
    std::string provider;
    std::string installation;
    bool tokenStdin = false;

    void register_(cli::Command& cmd) {
        auto& f = cmd.Flags();
        f.StringVar(&provider, "provider", "", "",
                    "provider: its id, its name, or github / gitlab / forgejo when only one of that type exists");
        f.StringVar(&installation, "installation", "", "",
                    "GitHub: the App installation id (default: the only linked installation)");
        f.BoolVar(&tokenStdin, "token-stdin", "", false, "GitLab, Forgejo/Gitea: read the access token from stdin");
    }

    std::pair<api::GitCredentials, api::GitProviderRef> credentials(std::stop_token ctx, App& app,
                                                                     const api::Client& c, const api::Project& p,
                                                                     const api::GitInfo& info) const;
};

std::string githubInstallationID(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                                 const api::GitProviderRef& provider) {
    auto installs = api::GitInstallations(c, ctx, p.ID, provider.ID);
    if (installs.size() == 1) return installs.front().InstallationID.String();
    if (installs.size() > 1) {
        std::string list;
        for (const auto& i : installs)
            list += (list.empty() ? "" : ", ") + i.AccountLogin + " (" + i.InstallationID.String() + ")";
        throw usageErrorf("several GitHub App installations are linked ({}): pick one with --installation", list);
    }
    std::string url = api::GitHubInstallURL(c, ctx, p.ID, provider.ID);
    app.Progress("Install the GitHub App {} for the accounts whose repositories Zelk deploys:", provider.Name);
    app.Progress("  {}", url);
    openQuietly(app, url);
    const std::string why = "no installation of the GitHub App is linked to your organization yet";
    try {
        throw Error(why);
    } catch (const std::exception&) {
        std::throw_with_nested(Error(why + ": finish the installation in the browser, then run the command again"));
    }
}

std::string accessToken(App& app, const gitConnectFlags& f, const api::GitProviderRef& provider) {
    std::string token;
    if (f.tokenStdin) {
        app.claimStdin("--token-stdin");
        try {
            token = app.readLine("");
        } catch (const std::exception&) {
            rethrow_wrapped("read the access token from stdin");
        }
    } else if (!app.interactive()) {
        throw usageErrorf("{} needs an access token: pipe it with --token-stdin", gitProviderLabel(provider.Type));
    } else {
        // The name comes from the server and goes to the terminal as it stands: escape it.
        token = app.ReadSecret("Access token for " + util::visible(provider.Name) + ": ");
    }
    token = std::string(util::trimSpace(token));
    if (token.empty()) throw usageError("no access token given");
    return token;
}

std::pair<api::GitCredentials, api::GitProviderRef> gitConnectFlags::credentials(std::stop_token ctx, App& app,
                                                                                 const api::Client& c,
                                                                                 const api::Project& p,
                                                                                 const api::GitInfo& info) const {
    if (provider.empty()) throw usageError("--provider is required (github, gitlab, forgejo, or a provider's name or id)");
    const api::GitProviderRef* chosen = nullptr;
    try {
        chosen = &api::PickGitProvider(info.Providers, provider);
    } catch (const api::NotFoundError&) {
        throw;
    } catch (const std::exception& e) {
        throw usageError(e.what());
    }
    api::GitCredentials cred;
    cred.ProviderID = chosen->ID;
    if (chosen->Type == "github") {
        if (tokenStdin) throw usageError("GitHub connects through the GitHub App: use --installation, not --token-stdin");
        cred.InstallationID = !installation.empty() ? installation : githubInstallationID(ctx, app, c, p, *chosen);
        return {cred, *chosen};
    }
    if (!installation.empty())
        throw usageErrorf("--installation applies to GitHub; {} connects with an access token (--token-stdin)",
                          gitProviderLabel(chosen->Type));
    cred.AccessToken = accessToken(app, *this, *chosen);
    return {cred, *chosen};
}

struct GitReposOptions {
    gitConnectFlags cred;
    std::string search;
};

void runGitRepos(std::stop_token ctx, App& app, const GitReposOptions& o) {
    auto [c, p] = app.Project(ctx);
    auto info = api::GetGit(*c, ctx, p.ID);
    auto [cred, provider] = o.cred.credentials(ctx, app, *c, p, info);
    auto repos = api::GitRepositories(*c, ctx, p.ID, cred, o.search);
    app.Printer().Print(repos, [&](output::TableWriter& t) {
        t.Header("REPOSITORY", "DEFAULT BRANCH", "PRIVATE", "URL");
        for (const auto& r : repos)
            t.Row(r.FullName, output::Dash(r.DefaultBranch), r.Private ? "yes" : "", output::Dash(r.URL));
    });
}

void runGitInstallations(std::stop_token ctx, App& app, const std::string& providerRef) {
    auto [c, p] = app.Project(ctx);
    auto info = api::GetGit(*c, ctx, p.ID);
    const auto& provider = api::PickGitProvider(info.Providers, providerRef.empty() ? "github" : providerRef);
    auto installs = api::GitInstallations(*c, ctx, p.ID, provider.ID);
    app.Printer().Print(installs, [&](output::TableWriter& t) {
        t.Header("ACCOUNT", "TYPE", "INSTALLATION");
        for (const auto& i : installs) t.Row(i.AccountLogin, output::Dash(i.AccountType), i.InstallationID.String());
        if (installs.empty())
            t.Note("No installation yet: `zelk git connect --provider github --repo OWNER/NAME` opens the "
                   "installation page.");
    });
}

struct GitConnectOptions {
    gitConnectFlags cred;
    std::string repo, branch, rootDir;
    bool previews = false, oauth = false;
};

// The machine form of a started GitLab sign-in.
struct GitSignIn {
    std::string ProviderID, URL;
};
ZELK_RECORD_DEFINE(GitSignIn, F("provider_id", &GitSignIn::ProviderID), F("url", &GitSignIn::URL))

void runGitOAuth(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p, const api::GitInfo& info,
                 const GitConnectOptions& o) {
    const auto& provider = api::PickGitProvider(info.Providers, o.cred.provider.empty() ? "gitlab" : o.cred.provider);
    if (provider.Type != "gitlab" || !provider.HasMode("oauth"))
        throw usageErrorf("--oauth needs a GitLab provider with an OAuth application; {} connects with an access "
                          "token (--token-stdin)",
                          provider.Name);
    std::string url = api::GitLabAuthorizeURL(c, ctx, p.ID, provider.ID);
    openQuietly(app, url);
    app.Progress("Sign in to GitLab in the browser; the project's Git tab then lists the repositories to connect.");
    app.Printer().Print(GitSignIn{provider.ID, url}, [&](output::TableWriter& t) { t.Note(url); });
}

// Strips the slashes and blanks a monorepo directory may be given with.
std::string rootDirOf(const std::string& s) {
    size_t b = s.find_first_not_of("/ \t\r\n\v\f");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of("/ \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

void runGitConnect(cli::Command& cmd, App& app, const GitConnectOptions& o) {
    if (!o.oauth && o.repo.empty()) throw usageError("--repo OWNER/NAME is required");
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    auto info = api::GetGit(*c, ctx, p.ID);
    if (info.Connection) {
        throw api::APIError(409, "POST", "/projects/" + p.ID + "/git/connect",
                            p.Name + " is already connected to " + info.Connection->RepoFullName +
                                "; run `zelk git disconnect` first");
    }
    if (o.oauth) return runGitOAuth(ctx, app, *c, p, info, o);

    auto [cred, provider] = o.cred.credentials(ctx, app, *c, p, info);
    api::GitInfo connected = api::ConnectGit(*c, ctx, p.ID, cred, o.repo);
    app.Progress("Connected {} to {} on {}.", p.Name, o.repo, gitProviderLabel(provider.Type));

    api::GitSettingsInput in;
    auto& flags = cmd.Flags();
    if (flags.Changed("branch")) in.DeployBranch = o.branch;
    if (flags.Changed("root-dir") || flags.Changed("path")) in.RootDir = rootDirOf(o.rootDir);
    if (flags.Changed("previews")) in.PreviewsEnabled = o.previews;
    // A failed settings change leaves the connection made above in place.
    if (!in.Empty()) connected = api::UpdateGit(*c, ctx, p.ID, in);
    app.Printer().Print(connected, [&](output::TableWriter& t) { gitStatusDetail(t, p, connected); });
}

void runGitDisconnect(std::stop_token ctx, App& app, bool yes) {
    auto [c, p] = app.Project(ctx);
    auto info = api::GetGit(*c, ctx, p.ID);
    if (!info.Connection) {
        app.Progress("{} is not connected to a repository.", p.Name);
    } else {
        app.confirm("Disconnect " + p.Name + " from " + info.Connection->RepoFullName + " (its previews are deleted)",
                    yes);
        info = api::DisconnectGit(*c, ctx, p.ID);
        app.Progress("Disconnected; the Zelk remote of {} accepts pushes again.", p.Name);
    }
    app.Printer().Print(info, [&](output::TableWriter& t) { gitStatusDetail(t, p, info); });
}

}  // namespace

std::unique_ptr<cli::Command> newGitReposCmd(App& app) {
    auto o = std::make_shared<GitReposOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "repos";
    cmd->Aliases = {"repositories"};
    cmd->Short = "List the repositories a provider's credentials can deploy from";
    cmd->Example =
        "  zelk git repos --provider github --search api\n"
        "  printf '%s\\n' \"$GITLAB_TOKEN\" | zelk git repos --provider gitlab --token-stdin";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runGitRepos(c.Context(), app, *o); };
    o->cred.register_(*cmd);
    cmd->Flags().StringVar(&o->search, "search", "", "", "only repositories whose name contains this");
    return cmd;
}

std::unique_ptr<cli::Command> newGitInstallationsCmd(App& app) {
    auto provider = std::make_shared<std::string>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "installations";
    cmd->Short = "List the GitHub App installations linked to your organization";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, provider](cli::Command& c, const std::vector<std::string>&) {
        runGitInstallations(c.Context(), app, *provider);
    };
    cmd->Flags().StringVar(provider.get(), "provider", "", "",
                           "GitHub provider: its id or name (default: the only GitHub provider)");
    return cmd;
}

std::unique_ptr<cli::Command> newGitConnectCmd(App& app) {
    auto o = std::make_shared<GitConnectOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "connect";
    cmd->Short = "Connect the project to a GitHub, GitLab or Forgejo/Gitea repository";
    cmd->Long =
        "Connects the project to a repository at a git provider: pushes to its deploy branch then\n"
        "deploy, and its pull and merge requests get preview environments. The project's Zelk\n"
        "remote becomes read-only while the repository is connected.\n"
        "\n"
        "GitHub connects through an installation of the platform's GitHub App. GitLab and\n"
        "Forgejo/Gitea connect with an access token, read from stdin (--token-stdin) or a hidden\n"
        "prompt, never from an argument. A GitLab provider with an OAuth application also offers a\n"
        "sign-in in the browser (--oauth); the connection is then finished on the project's Git tab\n"
        "in the web console.\n"
        "\n"
        "Needs git.manage.";
    cmd->Example =
        "  zelk git connect --provider github --repo acme/api --branch main --previews\n"
        "  printf '%s\\n' \"$GITLAB_TOKEN\" | zelk git connect --provider gitlab --repo team/orders --token-stdin\n"
        "  zelk git connect --oauth";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runGitConnect(c, app, *o); };
    o->cred.register_(*cmd);
    auto& f = cmd->Flags();
    f.StringVar(&o->repo, "repo", "", "", "repository OWNER/NAME (or its id)");
    f.StringVar(&o->branch, "branch", "", "", "deploy branch (default: unchanged, main for a new project)");
    f.StringVar(&o->rootDir, "root-dir", "", "", "directory of the repository that becomes the version (monorepos)");
    // Bound to the same value, so the later of --root-dir and --path wins.
    f.StringVar(&o->rootDir, "path", "", "", "alias of --root-dir");
    f.MarkHidden("path");
    f.BoolVar(&o->previews, "previews", "", false, "preview environments of pull and merge requests");
    f.BoolVar(&o->oauth, "oauth", "", false, "GitLab: open the sign-in page instead of using an access token");
    return cmd;
}

std::unique_ptr<cli::Command> newGitDisconnectCmd(App& app) {
    auto yes = std::make_shared<bool>(false);
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "disconnect";
    cmd->Short = "Disconnect the provider repository (its webhook and previews go, the versions stay)";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, yes](cli::Command& c, const std::vector<std::string>&) {
        runGitDisconnect(c.Context(), app, *yes);
    };
    cmd->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    return cmd;
}

}  // namespace zelk::cmd
