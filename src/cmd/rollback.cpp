// `zelk rollback VERSION`: deploys an earlier version again, by default with the configuration
// it ran with. An older API without configuration snapshots gets the container settings of a
// caas project back through a project update instead.
#include "api/answer_id.hpp"
#include "api/client.hpp"
#include "api/environments/environments.hpp"
#include "api/errors.hpp"
#include "api/projects/projects.hpp"
#include "api/versions/versions.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/commands.hpp"
#include "cmd/deploy_steps/deploy_finish.hpp"
#include "cmd/deploy_steps/deploy_result.hpp"
#include "cmd/scopes/env_scope.hpp"
#include "cmd/strategy/strategy.hpp"
#include "output/printer.hpp"
#include "util/json.hpp"
#include "util/decimal_text.hpp"

namespace zelk::cmd {

namespace {

struct RollbackOptions {
    bool noWait = false;
    Duration timeout = std::chrono::minutes(10);
    std::string strategy;
    bool keepConfig = false;
    std::string env;
};

// A JSON value as text, the way a plain value prints.
std::string valueText(const Json& v) { return util::plainForm(v); }

// The snapshot member as a list of texts; none when it is missing or not a list.
std::optional<std::vector<std::string>> stringList(const std::map<std::string, Json>& snapshot,
                                                   const std::string& key) {
    auto it = snapshot.find(key);
    if (it == snapshot.end() || !it->second.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : it->second) out.push_back(valueText(e));
    return out;
}

// Puts the container settings of the version's snapshot back on a caas project (older APIs
// deploy with the current configuration). The update makes a new version, which is then the
// one to deploy; nothing changes when the settings already match.
void restoreContainerConfig(std::stop_token ctx, App& app, const api::Client& c, api::Project& p,
                            api::Version& v) {
    auto it = v.ConfigSnapshot.find("image");
    if (it == v.ConfigSnapshot.end() || !it->second.is_string()) return;
    std::string image = it->second.get<std::string>();
    if (image.empty()) return;

    api::ConfigInput in;
    if (image != p.Config.Image) in.Image = image;
    if (auto command = stringList(v.ConfigSnapshot, "command"); command && *command != p.Config.Command)
        in.Command = *command;
    if (auto args = stringList(v.ConfigSnapshot, "args"); args && *args != p.Config.Args) in.Args = *args;
    if (in.Empty()) return;

    app.Progress("Restoring the container config of {} (image {})", v.Label, image);
    api::UpdateProjectInput update;
    update.Config = in;
    update.ConfigMessage = "rollback to " + v.Label;
    p = api::UpdateProject(c, ctx, p.ID, update);
    api::requireID(p, "project");  // the new version and the deploy go by the answer's project
    v = api::FindVersion(c, ctx, p.ID, "latest");
}

void runRollback(std::stop_token ctx, App& app, const RollbackOptions& o, const std::string& ref) {
    std::string strategy = strategyFlag(o.strategy);
    auto [c, p] = app.Project(ctx);
    api::Version v = api::FindVersion(*c, ctx, p.ID, ref);

    // The environments endpoint came with configuration snapshots: its presence tells what the
    // API offers. A caller without the right to list them still has a current API.
    bool current = true;
    try {
        api::ListEnvironments(*c, ctx, p.ID);
    } catch (const std::exception& e) {
        if (is(e, api::ErrNotSupported)) current = false;
        else if (!api::IsUnauthorized(e)) throw;
    }

    std::string environment;
    bool restore = false;
    if (current) {
        if (!o.env.empty()) environment = resolveEnvironment(ctx, *c, p, o.env).Name;
        restore = !o.keepConfig;
    } else {
        if (!o.env.empty()) throw Error(kNoEnvironments);
        if (p.ServiceType == "caas") restoreContainerConfig(ctx, app, *c, p, v);
        else if (!o.keepConfig)
            app.Warn("this Zelk API does not restore configs: {} runs with the current config", v.Label);
    }

    DeployResult res;
    res.Project = p;
    res.Version = v;
    DeployTarget target;
    target.Environment = environment;
    target.RestoreConfig = restore;
    DeployWait wait;
    wait.NoWait = o.noWait;
    wait.Timeout = o.timeout;
    wait.Strategy = strategy;
    std::exception_ptr err;
    try {
        finishDeployWith(ctx, app, *c, res, v, target, wait);
    } catch (...) {
        err = std::current_exception();
    }
    if (res.Deployment || res.Queued) {
        try {
            printDeployResult(app, res);
        } catch (...) {
            if (!err) throw;
        }
    }
    if (err) std::rethrow_exception(err);
}

}  // namespace

std::unique_ptr<cli::Command> newRollbackCmd(App& app) {
    auto o = std::make_shared<RollbackOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "rollback VERSION";
    cmd->Short = "Deploy an earlier version again (v3, 3 or a version id), with the config it ran with";
    cmd->Long =
        "Deploy an earlier version again. Scale, resources, variables, trigger and timeout come\n"
        "back with the code, because the API records the configuration of every deployment; a\n"
        "caas project runs the version's image. The project's own configuration is not changed.\n"
        "--keep-config runs the older code with today's configuration. Secret variables and\n"
        "bindings always stay the current ones. --env rolls back one environment of the project.\n"
        "\n"
        "The deploy follows the project's deploy strategy; --strategy direct replaces the live\n"
        "revision at once. To give a promoted rollout's previous revision the traffic back, use\n"
        "`zelk rollout rollback`.\n"
        "\n"
        "An API without configuration snapshots runs the version with the current configuration;\n"
        "a caas project's container settings then come back as a new version.";
    cmd->Example =
        "  zelk rollback v3\n"
        "  zelk rollback v3 --keep-config\n"
        "  zelk rollback v3 --strategy direct\n"
        "  zelk rollback v7 --env staging";
    cmd->Args = cli::ExactArgs(1);
    cmd->Run = [&app, o](cli::Command& c, const std::vector<std::string>& args) {
        runRollback(c.Context(), app, *o, args[0]);
    };
    auto& f = cmd->Flags();
    f.BoolVar(&o->noWait, "no-wait", "", false, "return once the deployment started");
    f.DurationVar(&o->timeout, "timeout", "", std::chrono::minutes(10), "how long to wait");
    f.StringVar(&o->strategy, "strategy", "", "",
                "deploy strategy of this deploy: direct, blue-green or canary (default: the project's)");
    f.BoolVar(&o->keepConfig, "keep-config", "", false, "run the older code with the configuration of now");
    f.StringVar(&o->env, "env", "", "", "roll back this environment of the project (zelk environments)");
    return cmd;
}

}  // namespace zelk::cmd
