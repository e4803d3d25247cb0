// zelk git: the group, its default `status`, and the views of a git link and of git deploys.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/commands.hpp"
#include "cmd/git/git.hpp"
#include "cmd/helpers.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"

namespace zelk::cmd {

namespace {

const char* kGitLong =
    "Every project has a git remote of its own on the console domain: `git push zelk main`\n"
    "creates a new version and deploys it (the password is an API token with git.push).\n"
    "\n"
    "A project can instead be connected to a GitHub, GitLab or Forgejo/Gitea repository; its\n"
    "pushes then deploy, and its pull and merge requests get preview environments.\n"
    "\n"
    "Without a subcommand, `zelk git` shows the status.";

struct GitStatusOptions {
    int deploys = 5;
};

// The machine form of the status: the link and the deploys shown ([] when none).
struct GitStatusView {
    api::GitInfo git;
    std::vector<api::GitDeploy> deploys;
};
ZELK_RECORD_DEFINE(GitStatusView, F("git", &GitStatusView::git), F("deploys", &GitStatusView::deploys))

void runGitStatus(std::stop_token ctx, App& app, const GitStatusOptions& o) {
    auto [c, p] = app.Project(ctx);
    api::GitInfo info = api::GetGit(*c, ctx, p.ID);
    std::vector<api::GitDeploy> deploys;
    if (o.deploys > 0) deploys = api::GitDeploys(*c, ctx, p.ID, "", o.deploys);
    auto fill = [&](output::TableWriter& t) {
        gitStatusDetail(t, p, info);
        if (!deploys.empty()) {
            gitDeployRows(t, deploys);
        } else if (o.deploys > 0) {
            t.Note("");
            t.Note("No git deploys yet: `zelk git remote --add`, then `git push zelk {}`.",
                   info.Settings.DeployBranch);
        }
    };
    app.Printer().Print(GitStatusView{info, deploys}, fill);
}

std::string gitModeLabel(const std::string& mode) {
    if (mode == "app") return "GitHub App";
    if (mode == "pat") return "access token";
    if (mode == "oauth") return "GitLab sign-in";
    return mode;
}

}  // namespace

std::string gitProviderLabel(const std::string& type) {
    if (type == "github") return "GitHub";
    if (type == "gitlab") return "GitLab";
    if (type == "forgejo") return "Forgejo/Gitea";
    return type;
}

std::string gitOnOff(bool on) { return on ? "on" : "off"; }

std::string gitConnectionLabel(const std::optional<api::GitConnection>& conn) {
    if (!conn) return "-";
    std::string provider = gitProviderLabel(conn->ProviderType);
    std::string out = conn->RepoFullName + " on " + provider;
    if (!conn->ProviderName.empty() && conn->ProviderName != provider) out += " (" + conn->ProviderName + ")";
    if (std::string mode = gitModeLabel(conn->AuthMode); !mode.empty()) out += ", " + mode;
    if (!conn->WebhookRegistered) out += ", no webhook";
    return out;
}

std::string gitPreviewsLabel(const api::GitSettings& s) {
    if (!s.PreviewsEnabled) return "off";
    std::string out =
        fmt::format("on, at most {} live, deleted after {} h without a commit", s.PreviewLimit, s.PreviewTTLHours);
    if (s.ForkPreviews)
        out += s.ForkSecrets ? "; forks too (with the secret variables)" : "; forks too (without the secret variables)";
    return out;
}

std::string gitAbilitiesLabel(bool pull, bool push, bool manage, bool managePreviews) {
    std::string out;
    for (auto [on, word] : {std::pair{pull, "pull"}, {push, "push"}, {manage, "manage"}, {managePreviews, "previews"}})
        if (on) out += (out.empty() ? "" : ", ") + std::string(word);
    return out.empty() ? "-" : out;
}

void gitStatusDetail(output::TableWriter& t, const api::Project& p, const api::GitInfo& info) {
    const auto& s = info.Settings;
    t.KV("Project", p.Name);
    t.KV("Remote", info.RemoteURL + (info.ReadOnly ? " (read-only)" : ""));
    std::string branch = s.DeployBranch;
    if (info.RemoteHead.size() >= 7) branch += " (head " + info.RemoteHead.substr(0, 7) + ")";
    else if (!info.RemoteReady) branch += " (nothing pushed)";
    t.KV("Deploy branch", branch);
    t.KV("Root directory", output::Dash(s.RootDir));
    t.KV("Auto-deploy", gitOnOff(s.AutoDeploy));
    t.KV("Force pushes", s.AllowForcePush ? "allowed" : "refused");
    t.KV("Repository", gitConnectionLabel(info.Connection));
    t.KV("Previews", gitPreviewsLabel(s));
    if (!s.PreviewEnv.empty()) {
        std::string names;
        for (const auto& k : s.PreviewEnv.Keys()) names += (names.empty() ? "" : ", ") + k;
        t.KV("Preview env", names);  // the values may be private; the names say enough
    }
    const auto& a = info.Abilities;
    t.KV("Your access", gitAbilitiesLabel(a.Pull, a.Push, a.Manage, a.ManagePreviews));
}

std::string gitDeploySHA(const api::GitDeploy& d) {
    if (!d.ShortSHA.empty()) return d.ShortSHA;
    if (d.SHA.size() > 7) return d.SHA.substr(0, 7);
    return output::Dash(d.SHA);
}

std::string gitDeployKind(const api::GitDeploy& d) {
    if (d.Kind == "preview" && d.PRNumber) return fmt::format("preview #{}", *d.PRNumber);
    return output::Dash(d.Kind);
}

std::string gitDeployVersion(const api::GitDeploy& d) {
    if (d.Version && !d.Version->Label.empty()) return d.Version->Label;
    return "-";
}

void gitDeployRows(output::TableWriter& t, const std::vector<api::GitDeploy>& deploys) {
    t.Header("CREATED", "COMMIT", "KIND", "BRANCH", "STATUS", "VERSION", "AUTHOR", "MESSAGE");
    for (const auto& d : deploys)
        t.Row(gitAge(d.CreatedAt), gitDeploySHA(d), gitDeployKind(d), output::Dash(d.Branch), d.Status,
              gitDeployVersion(d), output::Dash(d.AuthorName), output::Truncate(output::Dash(d.Message), 50));
    for (const auto& d : deploys)
        if ((d.Status == "failed" || d.Status == "skipped") && !d.StatusMessage.empty())
            t.Note("{} {}: {}", gitDeploySHA(d), d.Status, d.StatusMessage);
}

std::unique_ptr<cli::Command> newGitStatusCmd(App& app) {
    auto o = std::make_shared<GitStatusOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "status";
    cmd->Short = "Show the remote, the settings, the connected repository and the last deploys";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) { runGitStatus(c.Context(), app, *o); };
    cmd->Flags().IntVar(&o->deploys, "deploys", "", 5, "how many of the last deploys to show (0: none)");
    return cmd;
}

std::unique_ptr<cli::Command> newGitCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "git";
    group->Short = "Deploy from git: the project's Zelk remote, a connected repository, pull request previews";
    group->Long = kGitLong;
    group->Args = cli::NoArgs();

    // `zelk git` is `zelk git status` with its default count; the group has no flags of its own.
    auto shown = std::make_shared<GitStatusOptions>();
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
    group->AddCommand(newPreviewsCmd(app));
    return group;
}

}  // namespace zelk::cmd
