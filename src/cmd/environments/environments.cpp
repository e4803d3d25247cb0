// `zelk environments`: list, show, create, change and delete a project's environments, and
// manage each environment's own secret variables.
#include "cmd/environments/environments.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/client.hpp"
#include "api/lookups.hpp"
#include "api/projects/projects_types.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/env_scope.hpp"
#include "cmd/errors.hpp"
#include "cmd/helpers.hpp"
#include "output/cells.hpp"
#include "output/printer.hpp"
#include "projectfile/env_names.hpp"
#include "projectfile/text.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {


void printEnvironment(App& app, const api::Environment& e, const std::string& note = "") {
    app.Printer().Print(e, [&](output::TableWriter& t) {
        describeEnvironment(t, e);
        if (!note.empty()) t.Note(note);
    });
}

void runLs(std::stop_token ctx, App& app) {
    auto [c, p] = app.Project(ctx);
    auto list = withEnvironmentsErr([&] { return api::ListEnvironments(*c, ctx, p.ID); });
    app.Printer().Print(list, [&](output::TableWriter& t) { environmentsTable(t, list); });
}

void runShow(std::stop_token ctx, App& app, const std::string& name) {
    auto [c, p] = app.Project(ctx);
    printEnvironment(app, resolveEnvironment(ctx, *c, p, name));
}

api::EnvironmentInput inputFrom(cli::Command& cmd, std::stop_token ctx, const api::Client& c,
                                const environmentFlags& f, const api::EnvironmentOverrides* current) {
    return environmentInput(
        f, [&](const std::string& flag) { return cmd.Changed(flag); },
        [&](const std::string& ref) { return api::FindRegion(c, ctx, ref).ID; }, current);
}

void runCreate(cli::Command& cmd, App& app, const environmentFlags& f, const std::string& arg) {
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    api::EnvironmentInput in = inputFrom(cmd, ctx, *c, f, nullptr);
    in.Name = projectfile::toLower(util::trimSpace(arg));
    auto e = withEnvironmentsErr([&] { return api::CreateEnvironment(*c, ctx, p.ID, in); });
    printEnvironment(app, e,
                     fmt::format("Deploy to it with `zelk deploy --env {}`, or promote a version with `zelk promote`.",
                                 e.Name));
}

void runUpdate(cli::Command& cmd, App& app, const environmentFlags& f, const std::string& name) {
    auto ctx = cmd.Context();
    auto [c, p] = app.Project(ctx);
    api::Environment current = resolveEnvironment(ctx, *c, p, name);
    api::EnvironmentInput in = inputFrom(cmd, ctx, *c, f, &current.Overrides);
    auto e = withEnvironmentsErr([&] { return api::UpdateEnvironment(*c, ctx, p.ID, name, in); });
    printEnvironment(app, e);
}

void runDelete(std::stop_token ctx, App& app, bool yes, const std::string& name) {
    auto [c, p] = app.Project(ctx);
    app.confirm("Delete environment " + name + " of " + p.Name, yes);
    bool incomplete = withEnvironmentsErr([&] { return api::DeleteEnvironment(*c, ctx, p.ID, name); });
    Json out = Json::object();
    out["deleted"] = name;
    out["incomplete"] = incomplete;
    app.Printer().Print(out, [&](output::TableWriter& t) {
        t.Note("Environment {} deleted.", name);
        if (incomplete) t.Note("Some of its resources could not be removed from the region (see the API log).");
    });
}

void runSecretsLs(std::stop_token ctx, App& app, const std::string& env) {
    auto [c, p] = app.Project(ctx);
    auto list = withEnvironmentsErr([&] { return api::ListEnvironmentSecrets(*c, ctx, p.ID, env); });
    app.Printer().Print(list, [&](output::TableWriter& t) {
        t.Header("NAME", "FROM", "UPDATED");
        for (const auto& s : list.Secrets)
            t.Row(s.Name, s.Scope == "project" ? "project" : "environment", output::Dash(s.UpdatedAt));
        if (!list.InheritSecrets) t.Note("The project's secret variables are not inherited.");
    });
}

void runSecretsSet(std::stop_token ctx, App& app, const std::string& env, const std::string& arg) {
    auto eq = arg.find('=');
    std::string name(util::trimSpace(std::string_view(arg).substr(0, eq)));
    try {
        projectfile::ValidateEnvName(name);
    } catch (const std::exception& e) {
        throw usageError(e.what());
    }
    std::string value = eq == std::string::npos ? readSecretValue(app, name) : arg.substr(eq + 1);
    auto [c, p] = app.Project(ctx);
    auto s = withEnvironmentsErr([&] { return api::SetEnvironmentSecret(*c, ctx, p.ID, env, name, value); });
    app.Printer().Print(s, [&](output::TableWriter& t) {
        t.Note("Secret {} of {} set; it reaches the workload with the next deploy.", s.Name, env);
    });
}

void runSecretsUnset(std::stop_token ctx, App& app, const std::vector<std::string>& args) {
    auto [c, p] = app.Project(ctx);
    const std::string& env = args[0];
    std::vector<std::string> removed;
    for (size_t i = 1; i < args.size(); i++) {
        withEnvironmentsErr([&] { api::DeleteEnvironmentSecret(*c, ctx, p.ID, env, args[i]); });
        removed.push_back(args[i]);
    }
    Json out = Json::object();
    out["environment"] = env;
    out["removed"] = removed;
    app.Printer().Print(out, [&](output::TableWriter& t) {
        t.Note("Removed {} from {}; the next deploy picks the change up.", fmt::join(removed, ", "), env);
    });
}

const char* kEnvironmentsLong =
    "An environment runs the project's versions as a workload of its own \u2014 <slug>-<name>, its\n"
    "default URL <slug>-<name>.<function domain> \u2014 with the project's config and its own\n"
    "overrides (scale, resources, env vars), its own secret variables, bindings and custom\n"
    "domains, in the project's region or another one. \"production\" is the project's own\n"
    "workload, last in the pipeline: `zelk promote` moves a version to the next environment.\n"
    "How many environments a project may have is decided by the region capacity and the\n"
    "organization quota: each one reserves its size from its creation on.\n"
    "\n"
    "Environment variables of the project itself are `zelk env`.";

const char* kCreateLong =
    "Add an environment: a lowercase DNS label (dev, staging, qa-eu). It must fit its region's\n"
    "capacity and the organization quota with its size. Nothing runs in it until a version is\n"
    "deployed (`zelk deploy --env NAME`) or promoted (`zelk promote`) there.";

const char* kCreateExample =
    "  zelk environments create staging --branch develop --min-scale 1\n"
    "  zelk environments create qa --no-warm                            # no warm containers there\n"
    "  zelk environments create dev --env LOG_LEVEL=debug --env SENTRY_DSN= --scale-to-zero\n"
    "  zelk environments create eu --region eu-2 --requires-approval";

const char* kUpdateLong =
    "Change an environment. The flags given change; overrides are merged over the current\n"
    "ones (--env KEY= removes the project's variable in the environment). Overrides reach the\n"
    "workload with the next deploy. The region changes only while nothing runs there.\n"
    "`zelk environments update production --requires-approval=false` lets promotions into\n"
    "production deploy without an approver.\n"
    "\n"
    "Timed warmer: an environment runs the project's schedule (zelk scale --warm) unless it has\n"
    "its own: --warm \"<cron>=<count>\" rows (in the organization's time zone) replace it there,\n"
    "--no-warm keeps no containers warm there, --project-warm follows the project's again. A\n"
    "warmer change reaches the running workload within a minute, without a deploy.";

const char* kUpdateExample =
    "  zelk environments update staging --min-scale 2 --env FEATURE_X=on\n"
    "  zelk environments update staging --warm \"0 9 * * 1-5=2\" --warm \"0 18 * * 1-5=0\"\n"
    "  zelk environments update staging --project-warm\n"
    "  zelk environments update production --requires-approval=false";

const char* kDeleteLong =
    "Delete an environment: its workload leaves its region, its custom domains and bindings are\n"
    "detached (the bindings themselves stay), its deployments and secrets go. Usage records\n"
    "stay. The production environment is the project itself and cannot be deleted.";

const char* kSecretsLong =
    "An environment gets the project's secret variables (unless created with\n"
    "--no-inherit-secrets) and its own over them by name. Values are write-only; a change\n"
    "reaches the workload with the next deploy.";

const char* kSecretsSetExample =
    "  zelk environments secrets set staging STRIPE_KEY                  # prompts, or reads stdin\n"
    "  printf %s \"$DB_URL\" | zelk environments secrets set staging DATABASE_URL";

// The flags create and update share, then those of one command only.
void bindEnvironmentFlags(cli::Command& cmd, environmentFlags& f, bool create) {
    auto& fl = cmd.Flags();
    fl.StringVar(&f.region, "region", "", "", "region name or id (default: the project's region)");
    fl.StringVar(&f.branch, "branch", "", "", "a push to this git branch deploys the environment (e.g. develop)");
    fl.BoolVar(&f.requiresApproval, "requires-approval", "", false,
               "promotions into the environment wait for an approver (environments.approve)");
    fl.StringArrayVar(&f.env, "env", "", {},
                      "environment variable over the project's, KEY=VALUE (repeatable); KEY= removes the "
                      "project's variable here");
    fl.StringVar(&f.cpu, "cpu", "", "", "CPU of a pod, e.g. 250m or 1");
    fl.Int64Var(&f.memory, "memory", "", 0, "memory of a pod in MiB");
    fl.Int64Var(&f.minScale, "min-scale", "", 0, "minimum replicas");
    fl.Int64Var(&f.maxScale, "max-scale", "", 0, "maximum replicas");
    fl.BoolVar(&f.scaleToZero, "scale-to-zero", "", true, "scale to zero when idle");
    fl.Int64Var(&f.timeout, "timeout", "", 0, "request timeout in seconds");
    fl.StringVar(&f.schedule, "schedule", "", "", "cron schedule (schedule-triggered projects)");
    fl.StringVar(&f.stream, "queue-stream", "", "",
                 "queue stream (queue-triggered projects; default <stream>-<environment>)");
    fl.Int64Var(&f.position, "position", "", 0, "position in the pipeline (lower first; production is 1000)");
    fl.StringArrayVar(&f.warm, "warm", "", {},
                      "the environment's own timed warmer row \"<cron>=<count>\" (repeatable; the rows replace the "
                      "schedule there)");
    fl.BoolVar(&f.noWarm, "no-warm", "", false,
               "keep no containers warm in this environment (whatever the project's schedule)");
    if (create) {
        fl.BoolVar(&f.noInheritSecrets, "no-inherit-secrets", "", false,
                   "the environment does not get the project's secret variables");
        return;
    }
    fl.BoolVar(&f.projectWarm, "project-warm", "", false, "follow the project's timed warmer again");
    fl.BoolVar(&f.inheritSecrets, "inherit-secrets", "", true, "the environment gets the project's secret variables");
    fl.BoolVar(&f.autoDeploy, "auto-deploy", "", true, "a push to the branch deploys the environment");
}

std::unique_ptr<cli::Command> newSecretsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "secrets";
    group->Short = "Secret variables of an environment (over the project's)";
    group->Long = kSecretsLong;

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls ENVIRONMENT";
    ls->Aliases = {"list"};
    ls->Short = "List the secret variables an environment gets (names only)";
    ls->Args = cli::ExactArgs(1);
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runSecretsLs(c.Context(), app, args[0]);
    };
    group->AddCommand(std::move(ls));

    auto set = std::make_unique<cli::Command>();
    set->Use = "set ENVIRONMENT KEY[=VALUE]";
    set->Short = "Set a secret variable of an environment (KEY alone: hidden prompt or stdin)";
    set->Example = kSecretsSetExample;
    set->Args = cli::ExactArgs(2);
    set->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runSecretsSet(c.Context(), app, args[0], args[1]);
    };
    group->AddCommand(std::move(set));

    auto unset = std::make_unique<cli::Command>();
    unset->Use = "unset ENVIRONMENT KEY...";
    unset->Aliases = {"rm"};
    unset->Short = "Remove secret variables of an environment";
    unset->Args = cli::MinimumNArgs(2);
    unset->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runSecretsUnset(c.Context(), app, args);
    };
    group->AddCommand(std::move(unset));
    return group;
}

}  // namespace

std::unique_ptr<cli::Command> newEnvironmentsCmd(App& app) {
    auto group = std::make_unique<cli::Command>();
    group->Use = "environments";
    group->Aliases = {"envs", "environment"};
    group->Short = "Manage a project's environments (dev, staging, \u2026) and their secrets";
    group->Long = kEnvironmentsLong;
    group->Args = cli::NoArgs();
    group->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runLs(c.Context(), app); };

    auto ls = std::make_unique<cli::Command>();
    ls->Use = "ls";
    ls->Aliases = {"list"};
    ls->Short = "List the project's environments in pipeline order";
    ls->Args = cli::NoArgs();
    ls->Run = [&app](cli::Command& c, const std::vector<std::string>&) { runLs(c.Context(), app); };
    group->AddCommand(std::move(ls));

    auto show = std::make_unique<cli::Command>();
    show->Use = "show NAME";
    show->Short = "Show an environment: region, URL, live version, overrides and secrets";
    show->Args = cli::ExactArgs(1);
    show->Run = [&app](cli::Command& c, const std::vector<std::string>& args) {
        runShow(c.Context(), app, args[0]);
    };
    group->AddCommand(std::move(show));

    auto cf = std::make_shared<environmentFlags>();
    auto create = std::make_unique<cli::Command>();
    create->Use = "create NAME";
    create->Short = "Add an environment to the project";
    create->Long = kCreateLong;
    create->Example = kCreateExample;
    create->Args = cli::ExactArgs(1);
    bindEnvironmentFlags(*create, *cf, true);
    create->Run = [&app, cf](cli::Command& c, const std::vector<std::string>& args) {
        runCreate(c, app, *cf, args[0]);
    };
    group->AddCommand(std::move(create));

    auto uf = std::make_shared<environmentFlags>();
    auto update = std::make_unique<cli::Command>();
    update->Use = "update NAME";
    update->Short = "Change an environment's settings and overrides";
    update->Long = kUpdateLong;
    update->Example = kUpdateExample;
    update->Args = cli::ExactArgs(1);
    bindEnvironmentFlags(*update, *uf, false);
    update->Run = [&app, uf](cli::Command& c, const std::vector<std::string>& args) {
        runUpdate(c, app, *uf, args[0]);
    };
    group->AddCommand(std::move(update));

    auto yes = std::make_shared<bool>(false);
    auto del = std::make_unique<cli::Command>();
    del->Use = "delete NAME";
    del->Aliases = {"rm"};
    del->Short = "Delete an environment with its workload, deployments and secrets";
    del->Long = kDeleteLong;
    del->Args = cli::ExactArgs(1);
    del->Flags().BoolVar(yes.get(), "yes", "y", false, "do not ask for confirmation");
    del->Run = [&app, yes](cli::Command& c, const std::vector<std::string>& args) {
        runDelete(c.Context(), app, *yes, args[0]);
    };
    group->AddCommand(std::move(del));

    group->AddCommand(newSecretsCmd(app));
    return group;
}

}  // namespace zelk::cmd
