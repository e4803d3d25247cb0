// `zelk git connect`: a project linked to a provider repository through a GitHub App
// installation, an access token or a GitLab sign-in.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/git/git.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

// Links a project to a provider repository along one of two paths. The constructor at the end
// binds the flags to a shared options object, and the run closure reads it once the command
// starts. runGitConnect first refuses a project that already has a connection. It then either
// hands over to the browser sign-in, which connects nothing itself, or builds credentials,
// connects, and sends the deploy settings in a second request. Each path ends in one printed
// record.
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
    // A bare `--oauth` looks the provider up by the word "gitlab". The result is held by
    // reference, so the list in info has to stay alive while it is used.
    const auto& provider = api::PickGitProvider(info.Providers, o.cred.provider.empty() ? "gitlab" : o.cred.provider);
    // Both parts matter: a GitLab provider that offers token access alone is refused here too,
    // before a sign-in address is requested.
    if (provider.Type != "gitlab" || !provider.HasMode("oauth"))
        throw usageErrorf("--oauth needs a GitLab provider with an OAuth application; {} connects with an access "
                          "token (--token-stdin)",
                          provider.Name);
    std::string url = api::GitLabAuthorizeURL(c, ctx, p.ID, provider.ID);
    // A browser that fails to open does not stop the command, because the same address is printed
    // below, as a note or in the record.
    openQuietly(app, url);
    app.Progress("Sign in to GitLab in the browser; the project's Git tab then lists the repositories to connect.");
    app.Printer().Print(GitSignIn{provider.ID, url}, [&](output::TableWriter& t) { t.Note(url); });
}

// Strips the slashes and blanks a monorepo directory may be given with.
std::string rootDirOf(const std::string& s) {
    // Only the ends are trimmed. "/apps/api/" gives b = 1 and e = 8, so substr(1, 8) returns
    // "apps/api" with its inner slash kept.
    size_t b = s.find_first_not_of("/ \t\r\n\v\f");
    // Text of nothing but slashes and blanks, such as "/", becomes the empty string. Past this
    // point the second search is sure to find a character.
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of("/ \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

// Everything that can be refused locally comes before ConnectGit, so a wrong flag or a missing
// token leaves the project as it was.
void runGitConnect(cli::Command& cmd, App& app, const GitConnectOptions& o) {
    if (!o.oauth && o.repo.empty()) throw usageError("--repo OWNER/NAME is required");
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    auto info = api::GetGit(*c, ctx, p.ID);
    // Raised in the form of an API conflict and ahead of both paths, so nobody is asked for a
    // token or sent to the browser for a project that is already connected.
    if (info.Connection) {
        throw api::APIError(409, "POST", "/projects/" + p.ID + "/git/connect",
                            p.Name + " is already connected to " + info.Connection->RepoFullName +
                                "; run `zelk git disconnect` first");
    }
    if (o.oauth) return runGitOAuth(ctx, app, *c, p, info, o);

    // May prompt, read stdin or throw. The provider comes back beside the credentials because the
    // progress line needs its type.
    auto [cred, provider] = o.cred.credentials(ctx, app, *c, p, info);
    api::GitInfo connected = api::ConnectGit(*c, ctx, p.ID, cred, o.repo);
    app.Progress("Connected {} to {} on {}.", p.Name, o.repo, gitProviderLabel(provider.Type));

    api::GitSettingsInput in;
    auto& flags = cmd.Flags();
    // Asks whether the flag was given, not what it holds: `--previews=false` is sent as false,
    // while leaving the flag out keeps the server's setting.
    if (flags.Changed("branch")) in.DeployBranch = o.branch;
    // Either spelling counts, since both write to rootDir.
    if (flags.Changed("root-dir") || flags.Changed("path")) in.RootDir = rootDirOf(o.rootDir);
    if (flags.Changed("previews")) in.PreviewsEnabled = o.previews;
    // A failed settings change leaves the connection made above in place.
    if (!in.Empty()) connected = api::UpdateGit(*c, ctx, p.ID, in);
    // Shows the latest answer: that of UpdateGit when a settings flag was given, otherwise that of
    // ConnectGit.
    app.Printer().Print(connected, [&](output::TableWriter& t) { gitStatusDetail(t, p, connected); });
}

}  // namespace

std::unique_ptr<cli::Command> newGitConnectCmd(App& app) {
    // Shared with the run closure, which keeps the addresses bound to the flags valid after this
    // function returns.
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

}  // namespace zelk::cmd
