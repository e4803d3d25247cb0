// `zelk deploy`: the command and its road. It finds (or creates) the project, brings its
// settings, triggers, strategy and network access in line with zelk.yaml, makes the version,
// waits for its build, deploys it and prints the result with the live URL.
#include <exception>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/projects/projects.hpp"
#include "api/triggers/triggers.hpp"
#include "api/versions/versions.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/deploy_steps/deploy_finish.hpp"
#include "cmd/deploy_steps/deploy_project.hpp"
#include "cmd/deploy_steps/deploy_result.hpp"
#include "cmd/deploy_steps/deploy_version.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/deploy_steps/network_sync.hpp"
#include "cmd/strategy/strategy.hpp"
#include "cmd/trigger_views/triggers_print.hpp"
#include "platform/platform.hpp"
#include "projectfile/file.hpp"
#include "projectfile/mapping.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

namespace {

// Runs a deploy as a chain of steps that share one optional result, which decides what can still
// be reported after a failure. The command calls runDeploy, which fills the result once the
// project stands and passes it to deployCode, which adds the version. Steps that fail too early
// for a useful report clear it again. Whatever is left is written to the output file and printed
// before the command rethrows the first error, so a failed build can still show its version.
const char* kDeployLong = R"(Upload the code as a new version, deploy it and wait until it is ready.

The path defaults to the directory of zelk.yaml. The first deploy creates the project from
zelk.yaml. Later deploys apply the config changes of zelk.yaml (resources, scale, trigger,
env; a triggers: list replaces the project's trigger list), save the code as a new version
(the server reuses the latest version when the code is unchanged), wait for its build when
the runtime compiles or installs dependencies, deploy it and wait until it serves. caas
projects deploy an image; --image overrides the image of zelk.yaml.

A project that is already served and deploys with the blue-green or canary strategy opens a
rollout: the deploy prints it (traffic split, test URL) and returns. zelk rollout promote or
zelk rollout abort decide it, and --wait-rollout follows it to its end. --strategy picks
another strategy for this deploy only.

--env deploys to an environment of the project instead of its own workload: the code becomes
a version as usual, but zelk.yaml's settings are not applied (the environment runs the
project's config with its own overrides).

A global project lists its regions in global.regions (or --global-regions), with region (or
--region) as the primary; a later deploy applies changed regions, primary or global.mode.)";

const char* kDeployExample = R"(  zelk deploy
  zelk deploy ./api -m "Fix the login"
  zelk deploy -p shop --image registry.example.com/shop:1.4
  zelk deploy --version v3
  zelk deploy --strategy direct
  zelk deploy --wait-rollout
  zelk deploy --env staging
  zelk deploy --global-regions eu-1,us-1 --region eu-1
  zelk deploy --output-env "$GITHUB_OUTPUT")";

const char* kNoProject = "no project: run in a directory with zelk.yaml (zelk init) or pass --project";

// With --file exactly that file; otherwise the project file of the project directory, or none
// when there is none.
std::shared_ptr<projectfile::File> loadDeployProjectFile(App& app, const std::string& file) {
    // A file named by the flag has to load: its errors are passed on, even when it does not exist.
    if (!file.empty()) return app.LoadProjectFile(platform::givenPath(file));
    try {
        return app.ProjectFile();
    } catch (const std::exception& e) {
        // Only the missing-file error becomes null. Any other one goes on, so a project file that
        // cannot be loaded is not mistaken for an absent one.
        if (is(e, projectfile::ErrNoProjectFile)) return nullptr;
        throw;
    }
}

// Accepts either form of absence: a NotFoundError anywhere in the error chain, or an error that
// api::IsNotFound recognises.
bool isNotFound(const std::exception& e) {
    return find_in_chain<api::NotFoundError>(e) != nullptr || api::IsNotFound(e);
}

// True when the API error names a field error under "...secrets.signing_secret".
bool missingSigningSecret(const std::exception& e) {
    const api::APIError* a = api::firstAPIError(e);
    if (!a) return false;
    // Compared with the end of each key, whatever stands before it. For
    // "triggers.0.secrets.signing_secret", 33 characters long, the comparison starts at 33 - 22 =
    // 11 and matches. The size test comes first because the unsigned subtraction would wrap for a
    // shorter key.
    const std::string suffix = "secrets.signing_secret";
    for (const auto& [key, msgs] : a->Errors)
        if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

// Replaces the project's trigger list with the `triggers:` list of the file and returns the
// project read again.
api::Project applyTriggers(std::stop_token ctx, App& app, const api::Client& client,
                           const api::Project& p, const projectfile::File& file) {
    const std::vector<api::TriggerSpec> specs = projectfile::TriggerSpecs(file).value_or(
        std::vector<api::TriggerSpec>{});
    // Labels for the progress line: a trigger "nightly" of type "cron" reads "nightly (cron)", one
    // without a name just "(cron)".
    std::vector<std::string> labels;
    for (const auto& s : specs)
        labels.push_back(s.Name.empty() ? "(" + s.Type + ")" : s.Name + " (" + s.Type + ")");
    app.Progress("Applying the triggers of zelk.yaml: {}", fmt::join(labels, ", "));

    api::TriggerList list;
    try {
        list = api::ReplaceTriggers(client, ctx, p.ID, specs);
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported))
            throw Error(kNoTriggerList);
        // The new error carries the API's text plus the way out, and nesting keeps the original in
        // the chain for code that searches it.
        if (missingSigningSecret(e))
            std::throw_with_nested(Error(
                std::string(e.what()) +
                "\nA webhook that verifies its sender needs its signing secret in Zelk first: zelk "
                "triggers add --type webhook --name NAME --set verify=PRESET --secret-stdin, then "
                "run zelk deploy again"));
        throw;
    }
    for (const auto& t : list.Triggers)
        if (!t.URL.empty()) app.Progress("Webhook {}: {}", t.Name, t.URL);
    printTriggerCleanup(app, list.Cleanup);
    // The replace call returns a trigger list, not a project, so the project is fetched anew for
    // the steps that follow.
    return api::GetProject(client, ctx, p.ID);
}

}  // namespace

// Both out parameters are references so that they survive a throw: the caller reads them after
// catching the error. An empty result then means there is nothing to write or print, and a filled
// `made` means that this run created the project.
void runDeploy(std::stop_token ctx, App& app, const DeployOptions& o,
               std::optional<DeployResult>& result, std::optional<KeptOnServer>& made) {
    const auto file = loadDeployProjectFile(app, o.file);

    // The first source that is not empty wins: the app's reference, then ZELK_PROJECT, then the
    // name in the project file. With ZELK_PROJECT=shop and a file that names "api", the deploy
    // goes to shop.
    std::string ref = app.ProjectRef;
    if (ref.empty())
        ref = util::envText("ZELK_PROJECT");
    if (ref.empty() && file) ref = file->Name;
    if (ref.empty()) throw usageError(kNoProject);

    const auto client = app.Client();

    // An environment deploy leaves here, before the steps below that create the project or sync
    // its settings, triggers, strategy and network.
    if (!o.env.empty()) {
        runEnvironmentDeploy(ctx, app, o, *client, ref, file.get(), result);
        return;
    }

    DeployResult res;
    api::Project project;
    bool found = false;
    try {
        project = api::FindProject(*client, ctx, ref);
        found = true;
    } catch (const std::exception& e) {
        // Creating is an option only when the project is known to be absent and a file describes
        // it; after any other failure, such as a lost connection, the project might well exist.
        if (!isNotFound(e) || !file) throw;
        // Without this check a mistyped reference, say "shpo" beside a file that names "shop",
        // would go on to create a project from the file instead of being reported.
        if (ref != file->Name)
            throw Error(fmt::format("project {} does not exist; zelk.yaml describes {}",
                                    util::quote(ref), util::quote(file->Name)));
    }
    if (found) {
        project = syncProject(ctx, app, *client, project, file.get(), o);
    } else {
        // The file is not null here: `found` stays false only if the handler above ended without
        // throwing, which requires a file.
        project = createProject(ctx, app, *client, *file, o);
        // Recorded straight after the creation and before the next steps that can fail, together
        // with the command that deletes the project.
        made.emplace(app, KeptThing{"project", project.Name, {"zelk", "projects", "delete", outside(project.Name)}});
        res.Created = true;
    }

    // A missing or empty list leaves the project's triggers alone; passing an empty one on would
    // replace them with nothing.
    if (file && file->Triggers && !file->Triggers->empty())
        project = applyTriggers(ctx, app, *client, project, *file);

    res.Project = project;
    result = res;

    // Works on the project inside the result, and the local copy is refreshed afterwards so that
    // the network step sees the same state. If this step throws, the result stays set, unlike in
    // the network step below.
    syncDeployStrategy(ctx, app, *client, *result->Project, file.get());
    project = *result->Project;

    try {
        syncNetwork(ctx, app, *client, project, file.get());
    } catch (...) {
        // Clearing the result keeps the caller from writing the output file and printing a deploy
        // that never reached its version.
        result.reset();
        throw;
    }

    deployCode(ctx, app, *client, file.get(), o, DeployTarget{}, result);
}

// Needs a result that already holds a project, since both are dereferenced unchecked. If no
// version can be made, the result is cleared; from the build onwards it is kept, so a later
// failure is still reported with the version.
void deployCode(std::stop_token ctx, App& app, const api::Client& client,
                const projectfile::File* file, const DeployOptions& o, const DeployTarget& target,
                std::optional<DeployResult>& result) {
    const api::Project project = *result->Project;
    api::Version version;
    try {
        version = deployVersion(ctx, app, client, project, file, o.version, o.message);
    } catch (...) {
        result.reset();
        throw;
    }

    // A version whose build is already done goes straight on to the deployment.
    if (!api::buildDone(version.BuildStatus)) {
        // Starts as the version just made, so the handler below has a valid one to store even if
        // the wait fails before it has written anything.
        api::Version last = version;
        try {
            api::WaitVersion(client, ctx, project.ID, version,
                             app.waitOptions(o.timeout, "Building " + version.Label), &last);
        } catch (...) {
            result->Version = last;
            throw;
        }
        version = last;
    }
    result->Version = version;

    // Filled by position, so the order has to follow that of DeployWait; the two durations are
    // easily swapped unnoticed.
    DeployWait wait{o.noWait, o.timeout, o.strategy, o.waitRollout, o.rolloutTimeout};
    finishDeployWith(ctx, app, client, *result, version, target, wait);
}

std::unique_ptr<cli::Command> newDeployCmd(App& app) {
    // Owned jointly with the run closure, because the flags keep pointers into this object after
    // the function has returned.
    auto o = std::make_shared<DeployOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "deploy [path]";
    cmd->ArgForm = cli::BytesArgs();  // file names, as given
    cmd->Short = "Upload the code as a new version, deploy it and wait until it is ready";
    cmd->Long = kDeployLong;
    cmd->Example = kDeployExample;
    cmd->Args = cli::MaximumNArgs(1);

    auto& f = cmd->Flags();
    f.StringVar(&o->image, "image", "", "", "container image to deploy (caas)");
    f.StringVar(&o->region, "region", "", "", "region of a new project (overrides zelk.yaml)");
    f.StringVar(&o->message, "message", "m", "", "version message");
    f.StringVar(&o->version, "version", "", "",
                "deploy an existing version (v3, 3, latest or an id) instead of uploading");
    f.BoolVar(&o->noWait, "no-wait", "", false, "return once the deployment started");
    f.DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10),
                  "how long to wait for the build and the deployment");
    f.StringVar(&o->outputEnv, "output-env", "", "",
                "append url=, version=, deployment_id=, … lines to this file ($GITHUB_OUTPUT, a "
                "GitLab dotenv report)").form = cli::ValueForm::Bytes;
    f.StringVar(&o->file, "file", "f", "",
                "project file (default: zelk.yaml in the project directory)").form = cli::ValueForm::Bytes;
    f.StringVar(&o->strategy, "strategy", "", "",
                "deploy strategy of this deploy: direct, blue-green or canary (default: the one "
                "of the project, or of the --env environment)");
    f.BoolVar(&o->waitRollout, "wait-rollout", "", false,
              "follow a blue-green or canary rollout until it is promoted (exit code 6 when it is "
              "aborted, rolled back or fails)");
    f.DurationVar(&o->rolloutTimeout, "rollout-timeout", "", std::chrono::hours(2),
                  "how long --wait-rollout waits");
    f.StringVar(&o->env, "env", "", "",
                "deploy to this environment of the project (zelk environments) instead of its own "
                "workload");
    f.StringSliceVar(&o->globalRegions, "global-regions", "", {},
                     "regions of a global project, comma-separated (over zelk.yaml's "
                     "global.regions; --region is the primary)");
    f.StringVar(&o->globalMode, "global-mode", "", "",
                "mode of a global project: ha (default) or proximity (over zelk.yaml's "
                "global.mode)");

    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        // A copy, so that replacing the strategy below does not alter the parsed flags.
        DeployOptions opts = *o;
        if (!args.empty()) app.Dir = args[0];
        opts.strategy = strategyFlag(opts.strategy);
        // Checked before runDeploy, so contradictory flags end the command before a project is
        // created or changed.
        if (opts.waitRollout && opts.noWait)
            throw usageError("--wait-rollout and --no-wait exclude each other");

        std::optional<DeployResult> result;
        std::optional<KeptOnServer> made;  // a project this deploy created: named on a way out before its print
        std::exception_ptr err;
        try {
            runDeploy(c.Context(), app, opts, result, made);
        } catch (...) {
            // Held back rather than passed on, because a result that was already filled still has
            // to be written and printed.
            err = std::current_exception();
        }
        if (result) {
            try {
                writeOutputEnv(c.Context(), opts.outputEnv, *result);
            } catch (...) {
                // The first error stays: a failed write counts only when the deploy itself
                // succeeded. It then also sends the print below down the error path.
                if (!err) err = std::current_exception();
            }
            auto print = [&] { printDeployResult(app, *result); };
            if (err) {
                // The error wins over a print error; a result cut short may not name the project
                // (its table view names a deployment), so the owner still does.
                showKept(nullptr, print);
            } else {
                try {
                    printKept(made ? &*made : nullptr, print);
                } catch (...) {
                    // A print error becomes the command's error here, as nothing failed before it.
                    err = std::current_exception();
                }
            }
        }
        // Comes last, so the file and the printout are done by the time the caller sees the
        // failure.
        if (err) std::rethrow_exception(err);
    };
    return cmd;
}

}  // namespace zelk::cmd
