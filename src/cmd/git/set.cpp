// zelk git set: the git settings whose flags were given, with the preview environment
// overrides merged into the server's current set.
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/git/git.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/git/git.hpp"
#include "cmd/helpers/helpers.hpp"
#include "output/printer.hpp"
#include "projectfile/env_names.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

struct GitSetOptions {
    std::string branch;
    std::string rootDir;
    bool autoDeploy = true;
    bool forcePush = false;
    bool previews = true;
    int previewLimit = 3;
    int previewTTL = 72;
    std::vector<std::string> previewEnv;
    std::vector<std::string> unsetPreviewEnv;
    bool clearPreviewEnv = false;
    bool forkPreviews = false;
    bool forkSecrets = false;
    cli::GivenFlags given;
};

std::string trimRootDir(const std::string& s) {
    size_t b = s.find_first_not_of("/ ");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of("/ ") - b + 1);
}

// The request without its overrides, every check made; whether the overrides change.
std::pair<api::GitSettingsInput, bool> gitSetInput(const GitSetOptions& o, std::map<std::string, std::string>& pairs) {
    api::GitSettingsInput in;
    const auto& g = o.given;
    if (g.Has("branch")) {
        if (util::trimSpace(o.branch).empty()) throw usageError("--branch must not be empty");
        in.DeployBranch = o.branch;
    }
    if (g.Has("root-dir")) in.RootDir = trimRootDir(o.rootDir);
    if (g.Has("auto-deploy")) in.AutoDeploy = o.autoDeploy;
    if (g.Has("force-push")) in.AllowForcePush = o.forcePush;
    if (g.Has("previews")) in.PreviewsEnabled = o.previews;
    if (g.Has("fork-previews")) in.ForkPreviews = o.forkPreviews;
    if (g.Has("fork-secrets")) in.ForkSecrets = o.forkSecrets;
    if (g.Has("preview-limit")) {
        if (o.previewLimit < 0 || o.previewLimit > 100)
            throw usageError("--preview-limit must be between 0 and 100");
        in.PreviewLimit = o.previewLimit;
    }
    if (g.Has("preview-ttl")) {
        if (o.previewTTL <= 0) throw usageError("--preview-ttl must be at least 1 hour");
        in.PreviewTTLHours = o.previewTTL;
    }
    pairs = parseKeyValues("--preview-env", o.previewEnv);
    // Names in the order given, so the first bad one is the one reported.
    for (const auto& item : o.previewEnv) {
        try {
            projectfile::ValidateEnvName(util::trimmed(item.substr(0, item.find('='))));
        } catch (const Error& e) {
            throw usageErrorf("--preview-env: {}", e.what());
        }
    }
    bool changeEnv = !pairs.empty() || !o.unsetPreviewEnv.empty() || o.clearPreviewEnv;
    if (in.Empty() && !changeEnv) throw usageError("give at least one setting (see zelk git set --help)");
    return {in, changeEnv};
}

void runGitSet(std::stop_token ctx, App& app, const GitSetOptions& o) {
    std::map<std::string, std::string> pairs;
    auto [in, changeEnv] = gitSetInput(o, pairs);
    auto [c, p] = app.Project(ctx);
    if (changeEnv) {
        std::map<std::string, std::string> env;
        if (!o.clearPreviewEnv) {
            api::GitInfo current = api::GetGit(*c, ctx, p.ID);
            env.insert(current.Settings.PreviewEnv.begin(), current.Settings.PreviewEnv.end());
        }
        for (const auto& name : o.unsetPreviewEnv) env.erase(name);
        for (const auto& [k, v] : pairs) env[k] = v;
        in.PreviewEnv = std::move(env);
    }
    api::GitInfo info = api::UpdateGit(*c, ctx, p.ID, in);
    app.Progress("Git settings of {} saved.", p.Name);
    app.Printer().Print(info, [&](output::TableWriter& t) { gitStatusDetail(t, p, info); });
}

}  // namespace

std::unique_ptr<cli::Command> newGitSetCmd(App& app) {
    auto o = std::make_shared<GitSetOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "set";
    cmd->Short = "Change the git settings: deploy branch, root directory, auto-deploy, previews";
    cmd->Example =
        "  zelk git set --branch production --root-dir services/api\n"
        "  zelk git set --auto-deploy=false\n"
        "  zelk git set --previews --preview-limit 5 --preview-ttl 48 --preview-env FEATURE_FLAGS=beta";
    cmd->Args = cli::NoArgs();
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>&) {
        GitSetOptions given = *o;
        given.given = c.Given();
        runGitSet(c.Context(), app, given);
    };
    auto& f = cmd->Flags();
    f.StringVar(&o->branch, "branch", "", "", "deploy branch: a push to it deploys");
    f.StringVar(&o->rootDir, "root-dir", "", "",
                "directory of the repository that becomes the version, for monorepos (empty: the root)");
    f.BoolVar(&o->autoDeploy, "auto-deploy", "", true,
              "deploy a pushed version once it is built (false: it waits for a manual deploy)");
    f.BoolVar(&o->forcePush, "force-push", "", false, "accept force pushes to the deploy branch");
    f.BoolVar(&o->previews, "previews", "", true,
              "preview environments of pull and merge requests (needs previews.manage)");
    f.IntVar(&o->previewLimit, "preview-limit", "", 3, "previews live at the same time");
    f.IntVar(&o->previewTTL, "preview-ttl", "", 72, "hours a preview lives without a new commit");
    f.StringArrayVar(&o->previewEnv, "preview-env", "", {},
                     "environment override of previews KEY=VALUE (repeatable, non-secret)");
    f.StringArrayVar(&o->unsetPreviewEnv, "unset-preview-env", "", {},
                     "remove an environment override of previews (repeatable)");
    f.BoolVar(&o->clearPreviewEnv, "clear-preview-env", "", false, "remove every environment override of previews");
    f.BoolVar(&o->forkPreviews, "fork-previews", "", false, "previews of requests from forks");
    f.BoolVar(&o->forkSecrets, "fork-secrets", "", false, "give fork previews the project's secret variables");
    return cmd;
}

}  // namespace zelk::cmd
