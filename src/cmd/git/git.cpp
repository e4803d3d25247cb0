// `zelk git`: the group; alone it shows the status.
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/git/git.hpp"

namespace zelk::cmd {

namespace {

// Assembles the `zelk git` command tree. Each subcommand comes from its own constructor as a
// unique_ptr, and the group takes ownership of it; the finished group is returned to the caller.
// The group has a run closure of its own, so the bare command does something useful instead of
// needing a subcommand.
const char* kGitLong =
    "Every project has a git remote of its own on the console domain: `git push zelk main`\n"
    "creates a new version and deploys it (the password is an API token with git.push).\n"
    "\n"
    "A project can instead be connected to a GitHub, GitLab or Forgejo/Gitea repository; its\n"
    "pushes then deploy, and its pull and merge requests get preview environments.\n"
    "\n"
    "Without a subcommand, `zelk git` shows the status.";

}  // namespace

std::unique_ptr<cli::Command> newGitCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "git";
    group->Short = "Deploy from git: the project's Zelk remote, a connected repository, pull request previews";
    group->Long = kGitLong;
    group->Args = cli::NoArgs();

    // `zelk git` is `zelk git status` with its default count; the group has no flags of its own.
    auto shown = std::make_shared<GitStatusOptions>();
    // No flag is bound to shown, so its deploys count stays at 5 here. The closure holds app by
    // reference, so app has to outlive the command tree.
    group->Run = [&app, shown](cli::Command& c, const std::vector<std::string>&) {
        runGitStatus(c.Context(), app, *shown);
    };
    group->AddCommand(newGitStatusCmd(app));
    group->AddCommand(newGitDeploysCmd(app));
    group->AddCommand(newGitRedeployCmd(app));
    group->AddCommand(newGitReposCmd(app));
    group->AddCommand(newGitInstallationsCmd(app));
    group->AddCommand(newGitConnectCmd(app));
    group->AddCommand(newGitDisconnectCmd(app));
    group->AddCommand(newGitSetCmd(app));
    group->AddCommand(newGitProvidersCmd(app));
    group->AddCommand(newGitRemoteCmd(app));
    group->AddCommand(newGitPreviewsCmd(app));
    return group;
}

}  // namespace zelk::cmd
