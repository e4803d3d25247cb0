// The git command group: its subcommands' constructors and the views several of them print
// (the status of a project's git link and the table of git deploys).
#pragma once

#include <memory>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zelk::api {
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

// Runs the local git program with these arguments in a directory and returns its standard
// output; a failure is the error "git ARGS: <its standard error>". Replaceable, so that
// another runner can stand in for git.
using RunGitFunc =
    std::function<std::string(std::stop_token ctx, const std::string& dir, const std::vector<std::string>& args)>;
extern RunGitFunc runGit;

// The scheme, "://" and host (with its port) of a URL; any other text unchanged.
std::string gitHost(const std::string& url);

// The key/value lines of a project's git link.
void gitStatusDetail(output::TableWriter& t, const api::Project& p, const api::GitInfo& info);
std::string gitConnectionLabel(const std::optional<api::GitConnection>& conn);
std::string gitPreviewsLabel(const api::GitSettings& s);
std::string gitAbilitiesLabel(bool pull, bool push, bool manage, bool managePreviews);
// "GitHub", "GitLab", "Forgejo/Gitea", or the type itself.
std::string gitProviderLabel(const std::string& type);
std::string gitOnOff(bool on);

// The deploy table with a note for each failed or skipped deploy that says why.
void gitDeployRows(output::TableWriter& t, const std::vector<api::GitDeploy>& deploys);
std::string gitDeploySHA(const api::GitDeploy& d);
std::string gitDeployKind(const api::GitDeploy& d);
std::string gitDeployVersion(const api::GitDeploy& d);

}  // namespace zelk::cmd
