// The views several `zelk git` commands print: the status of a project's git link with its
// labels, and the table of git deploys.
#include <fmt/format.h>

#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "cmd/git/git.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "util/words.hpp"

namespace zelk::cmd {

namespace {

// Turns the git link and its deploys into the text shown to people. Small label functions each
// turn one value or record into a phrase, and gitStatusDetail and gitDeployRows put them together
// into key/value lines and a table. Provider types and connection modes that are not known here
// are shown under their raw names, so a new one from the server still appears.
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


// Builds one line from left to right, such as "acme/api on GitHub, GitHub App, no webhook";
// without a connection it is a dash.
std::string gitConnectionLabel(const std::optional<api::GitConnection>& conn) {
    if (!conn) return "-";
    std::string provider = gitProviderLabel(conn->ProviderType);
    std::string out = conn->RepoFullName + " on " + provider;
    // The provider's own name is added only when it says more than the label: one named "GitHub"
    // is not repeated, one named "Work" gives "on GitHub (Work)".
    if (!conn->ProviderName.empty() && conn->ProviderName != provider) out += " (" + conn->ProviderName + ")";
    if (std::string mode = gitModeLabel(conn->AuthMode); !mode.empty()) out += ", " + mode;
    if (!conn->WebhookRegistered) out += ", no webhook";
    return out;
}

// With a limit of 3 and 48 hours this reads "on, at most 3 live, deleted after 48 h without a
// commit". The fork part follows only if forks get previews.
std::string gitPreviewsLabel(const api::GitSettings& s) {
    if (!s.PreviewsEnabled) return "off";
    std::string out =
        fmt::format("on, at most {} live, deleted after {} h without a commit", s.PreviewLimit, s.PreviewTTLHours);
    if (s.ForkPreviews)
        out += s.ForkSecrets ? "; forks too (with the secret variables)" : "; forks too (without the secret variables)";
    return out;
}

// Joins the abilities that are on: pull and manage alone give "pull, manage", none gives a dash.
std::string gitAbilitiesLabel(bool pull, bool push, bool manage, bool managePreviews) {
    std::string out;
    // The first item spells out std::pair so that the bare braces after it take the same type.
    for (auto [on, word] : {std::pair{pull, "pull"}, {push, "push"}, {manage, "manage"}, {managePreviews, "previews"}})
        if (on) out += (out.empty() ? "" : ", ") + std::string(word);
    return out.empty() ? "-" : out;
}

void gitStatusDetail(output::TableWriter& t, const api::Project& p, const api::GitInfo& info) {
    const auto& s = info.Settings;
    t.KV("Project", p.Name);
    t.KV("Remote", info.RemoteURL + (info.ReadOnly ? " (read-only)" : ""));
    std::string branch = s.DeployBranch;
    // The size check comes before the cut to 7 characters. The remote counts as empty only if it
    // has no usable head and is not ready either.
    if (info.RemoteHead.size() >= 7) branch += " (head " + info.RemoteHead.substr(0, 7) + ")";
    else if (!info.RemoteReady) branch += " (nothing pushed)";
    t.KV("Deploy branch", branch);
    t.KV("Root directory", output::Dash(s.RootDir));
    t.KV("Auto-deploy", util::onOff(s.AutoDeploy));
    t.KV("Force pushes", s.AllowForcePush ? "allowed" : "refused");
    t.KV("Repository", gitConnectionLabel(info.Connection));
    t.KV("Previews", gitPreviewsLabel(s));
    // Shown only when variables are set, unlike the lines above.
    if (!s.PreviewEnv.empty()) {
        std::string names;
        for (const auto& k : s.PreviewEnv.Keys()) names += (names.empty() ? "" : ", ") + k;
        t.KV("Preview env", names);  // the values may be private; the names say enough
    }
    const auto& a = info.Abilities;
    t.KV("Your access", gitAbilitiesLabel(a.Pull, a.Push, a.Manage, a.ManagePreviews));
}

// Prefers the server's short form and otherwise cuts the full one, so "a1b2c3d4e5" becomes
// "a1b2c3d". A SHA of 7 characters or fewer stays whole, and an empty one becomes a dash.
std::string gitDeploySHA(const api::GitDeploy& d) {
    if (!d.ShortSHA.empty()) return d.ShortSHA;
    if (d.SHA.size() > 7) return d.SHA.substr(0, 7);
    return output::Dash(d.SHA);
}

// A preview with a request number reads "preview #12"; without the number it falls back to the
// plain kind.
std::string gitDeployKind(const api::GitDeploy& d) {
    if (d.Kind == "preview" && d.PRNumber) return fmt::format("preview #{}", *d.PRNumber);
    return output::Dash(d.Kind);
}

// A deploy may have no version, or one without a label; both show a dash.
std::string gitDeployVersion(const api::GitDeploy& d) {
    if (d.Version && !d.Version->Label.empty()) return d.Version->Label;
    return "-";
}

void gitDeployRows(output::TableWriter& t, const std::vector<api::GitDeploy>& deploys) {
    t.Header("CREATED", "COMMIT", "KIND", "BRANCH", "STATUS", "VERSION", "AUTHOR", "MESSAGE");
    for (const auto& d : deploys)
        t.Row(gitAge(d.CreatedAt), gitDeploySHA(d), gitDeployKind(d), output::Dash(d.Branch), d.Status,
              gitDeployVersion(d), output::Dash(d.AuthorName), output::Truncate(output::Dash(d.Message), 50));
    // A second pass, so the notes follow the complete table instead of splitting its rows. Each
    // note repeats the SHA to tie it to its row.
    for (const auto& d : deploys)
        if ((d.Status == "failed" || d.Status == "skipped") && !d.StatusMessage.empty())
            t.Note("{} {}: {}", gitDeploySHA(d), d.Status, d.StatusMessage);
}

}  // namespace zelk::cmd
