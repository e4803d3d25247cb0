// The git command group: its subcommands' constructors and what several of them share (the
// status of a project's git link, the table of git deploys, the credential flags).
#pragma once

#include <memory>
#include <functional>
#include <optional>
#include <utility>
#include <stop_token>
#include <string>
#include <vector>

namespace zelk::api {
class Client;
struct GitCredentials;
struct GitProviderRef;
struct GitInfo;
struct GitConnection;
struct GitSettings;
struct GitDeploy;
struct Project;
}  // namespace zelk::api
namespace zelk::cli {
class Command;
}
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

// The flags of `zelk git status`; `zelk git` alone shows the status with their defaults.
struct GitStatusOptions {
    int deploys = 5;
};
void runGitStatus(std::stop_token ctx, App& app, const GitStatusOptions& o);

std::unique_ptr<cli::Command> newGitStatusCmd(App& app);
std::unique_ptr<cli::Command> newGitDeploysCmd(App& app);
std::unique_ptr<cli::Command> newGitRedeployCmd(App& app);
std::unique_ptr<cli::Command> newGitReposCmd(App& app);
std::unique_ptr<cli::Command> newGitInstallationsCmd(App& app);
std::unique_ptr<cli::Command> newGitConnectCmd(App& app);
std::unique_ptr<cli::Command> newGitDisconnectCmd(App& app);
std::unique_ptr<cli::Command> newGitSetCmd(App& app);
std::unique_ptr<cli::Command> newGitProvidersCmd(App& app);
std::unique_ptr<cli::Command> newGitRemoteCmd(App& app);
// The `previews` group under git, built like the top-level `zelk previews`.
std::unique_ptr<cli::Command> newGitPreviewsCmd(App& app);

// The credential flags of connect and repos.
struct gitConnectFlags {
    std::string provider;
    std::string installation;
    bool tokenStdin = false;

    void register_(cli::Command& cmd);

    std::pair<api::GitCredentials, api::GitProviderRef> credentials(std::stop_token ctx, App& app,
                                                                     const api::Client& c, const api::Project& p,
                                                                     const api::GitInfo& info) const;
};

// Hands a server's address to the browser through the App's opener (http and https only); a
// failure to open is ignored, the address has been printed.
void openQuietly(App& app, const std::string& url);

// Runs the local git program with these arguments in a directory and returns its standard
// output; a failure is the error "git ARGS: <its standard error>". Replaceable, so that
// another runner can stand in for git.
using RunGitFunc =
    std::function<std::string(std::stop_token ctx, const std::string& dir, const std::vector<std::string>& args)>;
extern RunGitFunc runGit;

// Whether git takes the name for a branch (git check-ref-format --branch): no "-" first, no
// control character, blank or any of ~^:?*[\, no "..", "@{" or "//", no part that begins with
// "." or ends with ".lock", not "@", and no "/" or "." at either end.
bool gitBranchName(const std::string& b);

// The scheme, "://" and host (with its port) of a URL; any other text unchanged.
std::string gitHost(const std::string& url);

// The key/value lines of a project's git link.
void gitStatusDetail(output::TableWriter& t, const api::Project& p, const api::GitInfo& info);
std::string gitConnectionLabel(const std::optional<api::GitConnection>& conn);
std::string gitPreviewsLabel(const api::GitSettings& s);
std::string gitAbilitiesLabel(bool pull, bool push, bool manage, bool managePreviews);
// "GitHub", "GitLab", "Forgejo/Gitea", or the type itself.
std::string gitProviderLabel(const std::string& type);

// The deploy table with a note for each failed or skipped deploy that says why.
void gitDeployRows(output::TableWriter& t, const std::vector<api::GitDeploy>& deploys);
std::string gitDeploySHA(const api::GitDeploy& d);
std::string gitDeployKind(const api::GitDeploy& d);
std::string gitDeployVersion(const api::GitDeploy& d);

}  // namespace zelk::cmd
