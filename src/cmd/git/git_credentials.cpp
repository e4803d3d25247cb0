// The credential flags `zelk git repos` and `zelk git connect` share: the provider, a GitHub
// App installation or an access token, and the credentials they make.
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/git/git.hpp"
#include "cmd/helpers/user_input.hpp"
#include "util/text.hpp"
#include "util/visible.hpp"

namespace zelk::cmd {

// Addresses from the server go to the browser only through the App's opener, which refuses
// anything but http and https. Whether it opened is no concern of the command: the address
// has been printed and the command ends as it would anyway.
void openQuietly(App& app, const std::string& url) {
    // OpenURL may be unset, in which case nothing is opened.
    if (!app.OpenURL) return;
    try {
        app.OpenURL(url);
    } catch (const std::exception&) {
    }
}

// Binds the flags to the fields of this very object, so it must stay at the same address until the
// command has run. Connect does this by keeping it inside its shared options.
void gitConnectFlags::register_(cli::Command& cmd) {
    auto& f = cmd.Flags();
    f.StringVar(&provider, "provider", "", "",
                "provider: its id, its name, or github / gitlab / forgejo when only one of that type exists");
    f.StringVar(&installation, "installation", "", "",
                "GitHub: the App installation id (default: the only linked installation)");
    f.BoolVar(&tokenStdin, "token-stdin", "", false, "GitLab, Forgejo/Gitea: read the access token from stdin");
}

namespace {

// Returns the id when exactly one installation is linked. With several or none it throws, because
// picking one or finishing an installation is up to the user.
std::string githubInstallationID(std::stop_token ctx, App& app, const api::Client& c, const api::Project& p,
                                 const api::GitProviderRef& provider) {
    auto installs = api::GitInstallations(c, ctx, p.ID, provider.ID);
    if (installs.size() == 1) return installs.front().InstallationID.String();
    if (installs.size() > 1) {
        // Lists the choices as "acme (12), beta (34)", so the id to pass can be copied from the
        // message.
        std::string list;
        for (const auto& i : installs)
            list += (list.empty() ? "" : ", ") + i.AccountLogin + " (" + i.InstallationID.String() + ")";
        throw usageErrorf("several GitHub App installations are linked ({}): pick one with --installation", list);
    }
    // The address is printed before the browser is tried, since openQuietly hides a failure. The
    // command then ends in an error even if the page opened: the installation is finished outside
    // this process, and a second run finds it.
    std::string url = api::GitHubInstallURL(c, ctx, p.ID, provider.ID);
    app.Progress("Install the GitHub App {} for the accounts whose repositories Zelk deploys:", provider.Name);
    app.Progress("  {}", url);
    openQuietly(app, url);
    const std::string why = "no installation of the GitHub App is linked to your organization yet";
    try {
        throw Error(why);
    } catch (const std::exception&) {
        // throw_with_nested attaches the exception being handled, so it has to be called inside
        // this handler. The short reason becomes the cause, and the outer error adds what to do
        // next.
        std::throw_with_nested(Error(why + ": finish the installation in the browser, then run the command again"));
    }
}

// Gets the token from stdin or a hidden prompt and throws when it is blank.
std::string accessToken(App& app, const gitConnectFlags& f, const api::GitProviderRef& provider) {
    std::string token;
    // Tested before interactive(), so a piped token works without a terminal.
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
        token = readSecretAnswer(app, "Access token for " + util::visible(provider.Name) + ": ");
    }
    // Trimmed before the check, so a line holding only blanks counts as no token.
    token = std::string(util::trimSpace(token));
    if (token.empty()) throw usageError("no access token given");
    return token;
}

}  // namespace

// Resolves the provider first, because its type decides which flags apply: an installation for
// GitHub, an access token for the others. A flag of the wrong kind is refused before any
// installation lookup or prompt.
std::pair<api::GitCredentials, api::GitProviderRef> gitConnectFlags::credentials(std::stop_token ctx, App& app,
                                                                                 const api::Client& c,
                                                                                 const api::Project& p,
                                                                                 const api::GitInfo& info) const {
    if (provider.empty()) throw usageError("--provider is required (github, gitlab, forgejo, or a provider's name or id)");
    // A pointer, because the choice is made inside the try block and used after it. The returned
    // pair holds a copy, so it does not depend on info.
    const api::GitProviderRef* chosen = nullptr;
    try {
        chosen = &api::PickGitProvider(info.Providers, provider);
    } catch (const api::NotFoundError&) {
        // This handler must stand before the general one, which would otherwise turn a provider
        // that was not found into a usage error.
        throw;
    } catch (const std::exception& e) {
        throw usageError(e.what());
    }
    api::GitCredentials cred;
    cred.ProviderID = chosen->ID;
    if (chosen->Type == "github") {
        if (tokenStdin) throw usageError("GitHub connects through the GitHub App: use --installation, not --token-stdin");
        // An id given by flag is used without asking the server for the list.
        cred.InstallationID = !installation.empty() ? installation : githubInstallationID(ctx, app, c, p, *chosen);
        return {cred, *chosen};
    }
    if (!installation.empty())
        throw usageErrorf("--installation applies to GitHub; {} connects with an access token (--token-stdin)",
                          gitProviderLabel(chosen->Type));
    cred.AccessToken = accessToken(app, *this, *chosen);
    return {cred, *chosen};
}

}  // namespace zelk::cmd
